// The benchmarks of kv2bench. Their times are the CPU time of the whole process, and unless one says otherwise an
// iteration is one frame. Each throws when what it measures did not happen.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "Emulator.h"
#include "NullSession.h"

namespace kv2::bench {

/// The frames that go untimed ahead of a run, while pools fill and pages are faulted in.
inline uint64_t warmUpFor(const benchmark::State& state) {
    return state.max_iterations / 8;
}

inline benchmark::Counter perFrame(uint64_t total) {
    return {static_cast<double>(total), benchmark::Counter::kAvgIterations};
}

inline double percentile(std::vector<double>& values, size_t percent) {
    const auto place = values.begin() + static_cast<ptrdiff_t>(values.size() * percent / 100);
    std::ranges::nth_element(values, place);
    return *place;
}

/// The ioctls and polls of all sessions so far.
inline uint64_t deviceCalls() {
    const emulator::Counts counts = emulator::counts();
    return counts.ioctls + counts.polls;
}

/// The unit F: libavcodec decodes the 1080p clip to NV12 on this thread. Counts its `bitrate`.
void measureUnit(benchmark::State& state);

/// One session. Counts the `wake_ups` per frame.
void measureFrames(benchmark::State& state, const Workload& workload);
/// Counts the `ratio` of the CPU times of two workloads. They take short turns, so that both meet the same machine.
/// The time that it reports is of no use.
void compareFrames(benchmark::State& state, const Workload& workload, const Workload& base);
/// A loop on one thread that makes the plug-in's ioctls and nothing else.
void measureFloor(benchmark::State& state, const Workload& workload);
/// An iteration creates a component, initialises it and builds its parameter interface.
void measureCreation(benchmark::State& state, KV2CodecFactory& factory);

/// Counts the time from `queueInputs` to the output event, as `median_us` and `p99_us`.
void measureLatency(benchmark::State& state, const host::Plugin& plugin, bool withFences);

/// Counts, per frame: `device_calls`, `allocations`, `mappings`, `memfds` and `payload_pages`.
void countPerFrame(benchmark::State& state, const Workload& workload);
/// Counts what the iterations add to a session that has warmed up: `heap_bytes`, `resident_bytes` and `descriptors`.
void countGrowth(benchmark::State& state, const Workload& workload);
/// Counts the `wake_ups` of a started decoder and encoder, for each session. An iteration is one second.
void countIdleWakeUps(benchmark::State& state, const host::Plugin& plugin);

}  // namespace kv2::bench
