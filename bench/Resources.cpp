#include <chrono>
#include <stdexcept>
#include <thread>

#include "Benchmarks.h"
#include "Probes.h"

namespace kv2::bench {
namespace {

using namespace std::chrono_literals;

/// Enough for every buffer of the pools to pass several times.
constexpr uint64_t kInspectedFrames = 200;

/// The framework maps a buffer once, for host and plug-in alike; the device has a mapping of its own.
std::span<uint8_t> payloadOf(const KV2Buffer& buffer) {
    return (buffer.linear() != nullptr ? buffer.linear()->map() : buffer.graphic()->map()).bytes();
}

/// A probe that sees nothing would pass for good news.
void checkProbes() {
    const MemoryProbe probe;
    const KV2Buffer buffer(DmaBuffer::Allocate(1));
    payloadOf(buffer).front() = 1;
    const MemoryProbe::Counts seen = probe.counts();
    if (seen.allocations == 0 || seen.heapBytes <= 0 || seen.mappings != 1 || seen.memfds != 1 ||
        pagesTouched(payloadOf(buffer)) != 1) {
        throw std::runtime_error("the probes are blind");
    }
}

double payloadPagesPerFrame(NullSession& session) {
    uint64_t pages = 0;
    session.onBuffer = [&pages](const KV2Buffer& buffer) { pages += pagesTouched(payloadOf(buffer)); };
    session.run(kInspectedFrames);
    session.onBuffer = nullptr;
    return static_cast<double>(pages) / kInspectedFrames;
}

}  // namespace

void countPerFrame(benchmark::State& state, const Workload& workload) {
    checkProbes();
    NullSession session(workload);
    session.run(kSteadyFrame);

    const uint64_t callsBefore = deviceCalls();
    const MemoryProbe probe;
    while (state.KeepRunningBatch(state.max_iterations)) session.run(state.max_iterations);
    const MemoryProbe::Counts counts = probe.counts();

    state.counters["device_calls"] = perFrame(deviceCalls() - callsBefore);
    state.counters["allocations"] = perFrame(counts.allocations);
    state.counters["mappings"] = perFrame(counts.mappings);
    state.counters["memfds"] = perFrame(counts.memfds);
    state.counters["payload_pages"] = payloadPagesPerFrame(session);
}

void countGrowth(benchmark::State& state, const Workload& workload) {
    NullSession session(workload);
    session.run(kSteadyFrame);

    const int64_t descriptorsBefore = openDescriptors();
    const int64_t residentBefore = residentBytes();
    const MemoryProbe probe;
    while (state.KeepRunningBatch(state.max_iterations)) session.run(state.max_iterations);
    const int64_t heapBytes = probe.counts().heapBytes;
    const int64_t resident = residentBytes() - residentBefore;

    state.counters["heap_bytes"] = static_cast<double>(heapBytes);
    state.counters["resident_bytes"] = static_cast<double>(resident);
    state.counters["descriptors"] = static_cast<double>(openDescriptors() - descriptorsBefore);
}

void countIdleWakeUps(benchmark::State& state, const host::Plugin& plugin) {
    NullSession sessions[] = {NullSession({plugin, ComponentKind::Decoder}),
                              NullSession({plugin, ComponentKind::Encoder})};
    for (NullSession& session : sessions) session.run(kInspectedFrames);
    // The threads go to sleep, and the count begins well away from a time-out of the poll.
    std::this_thread::sleep_for(300ms);

    const int64_t before = sleepsOfOtherThreads();
    for ([[maybe_unused]] const auto iteration : state) std::this_thread::sleep_for(1s);
    state.counters["wake_ups"] = {static_cast<double>(sleepsOfOtherThreads() - before) / std::size(sessions),
                                  benchmark::Counter::kAvgIterations};
}

}  // namespace kv2::bench
