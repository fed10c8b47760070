// kv2bench [--smoke] [--benchmark_...]: `scripts/bench` turns its figures into a table.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "AndroidLog.h"
#include "Benchmarks.h"

namespace kv2::bench {
namespace {

using benchmark::IterationCount;

/// The work is fixed, not the time, so that figures which are compared come from runs of one length.
struct Effort {
    int repetitions;
    IterationCount frames;  ///< a multiple of five turns, and of kManySessions
    IterationCount creations;
    IterationCount longRunFrames;
    IterationCount idleSeconds;
};
constexpr Effort kFull{.repetitions = 11, .frames = 6'400, .creations = 20, .longRunFrames = 200'000, .idleSeconds = 5};
constexpr Effort kSmoke{.repetitions = 1, .frames = 320, .creations = 1, .longRunFrames = 3'000, .idleSeconds = 1};

constexpr uint32_t kManySessions = 16;
constexpr C2PictureSizeStruct kSmallest{320, 240};
constexpr C2PictureSizeStruct kLargest{3840, 2160};

template <class Function, class... Arguments>
auto* add(const std::string& name, IterationCount iterations, Function function, Arguments... arguments) {
    return benchmark::RegisterBenchmark(name.c_str(), function, arguments...)
        ->Iterations(iterations)
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMicrosecond);
}

template <class... Arguments>
void addRepeated(const Effort& effort, const Arguments&... arguments) {
    add(arguments...)->Repetitions(effort.repetitions)->DisplayAggregatesOnly();
}

void addWorkloads(const Effort& effort, const Workload& stream) {
    const std::string prefix = stream.decodes() ? "decode/" : "encode/";
    const Workload oneByOne{stream.plugin, stream.kind, stream.size, 1};
    const Workload smallest{stream.plugin, stream.kind, kSmallest};
    const Workload largest{stream.plugin, stream.kind, kLargest};
    const Workload many{.plugin = stream.plugin, .kind = stream.kind, .sessions = kManySessions};

    addRepeated(effort, prefix + "stream", effort.frames, measureFrames, stream);
    addRepeated(effort, prefix + "one_by_one", effort.frames, measureFrames, oneByOne);
    addRepeated(effort, prefix + "sizes", effort.frames, compareFrames, largest, smallest);
    // Longer, or starting the clients' threads would be much of each turn.
    addRepeated(effort, prefix + "sessions", 5 * effort.frames, compareFrames, many, stream);
    addRepeated(effort, prefix + "stream_floor", effort.frames, measureFloor, stream);
    addRepeated(effort, prefix + "one_by_one_floor", effort.frames, measureFloor, oneByOne);
    add(prefix + "counts", effort.frames, countPerFrame, oneByOne);
    add(prefix + "growth", effort.longRunFrames - kSteadyFrame, countGrowth, stream);
}

void addAll(const Effort& effort, const host::Plugin& plugin) {
    addRepeated(effort, "unit", 1, measureUnit);
    addWorkloads(effort, {plugin, ComponentKind::Decoder});
    addWorkloads(effort, {plugin, ComponentKind::Encoder});
    for (const host::Plugin::Codec& codec : plugin.codecs()) {
        addRepeated(effort, "create/" + codec.entry.name, effort.creations, measureCreation, std::ref(*codec.factory));
    }
    addRepeated(effort, "latency/plain", effort.frames, measureLatency, std::cref(plugin), false);
    addRepeated(effort, "latency/fenced", effort.frames, measureLatency, std::cref(plugin), true);
    add("idle", effort.idleSeconds, countIdleWakeUps, std::cref(plugin));
}

void run(const Effort& effort) {
    // Lines are still formatted, but the speed of a terminal is not ours.
    android::setLogSink([](int, std::string_view, std::string_view) {});
    emulator::selectEngine(emulator::EngineKind::Null);
    host::installTargetDescription();
    const host::Plugin plugin;
    addAll(effort, plugin);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

}  // namespace
}  // namespace kv2::bench

int main(int argc, char** argv) try {
    benchmark::Initialize(&argc, argv);
    const bool isSmoke = argc == 2 && std::string_view(argv[1]) == "--smoke";
    if (!isSmoke && benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    kv2::bench::run(isSmoke ? kv2::bench::kSmoke : kv2::bench::kFull);
    return EXIT_SUCCESS;
} catch (const std::exception& failure) {
    std::fprintf(stderr, "kv2bench: %s\n", failure.what());
    return EXIT_FAILURE;
}
