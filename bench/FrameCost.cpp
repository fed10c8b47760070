#include <cmath>
#include <ctime>
#include <deque>
#include <future>
#include <optional>
#include <vector>

#include "Benchmarks.h"
#include "Probes.h"

namespace kv2::bench {
namespace {

constexpr benchmark::IterationCount kTurns = 5;

/// Sessions side by side, each fed by a thread of its own.
class Crowd {
public:
    explicit Crowd(const Workload& workload) {
        for (uint32_t i = 0; i < workload.sessions; ++i) mSessions.emplace_back(workload);
    }

    /// Shares the frames out, and returns the CPU time that they took the process.
    double run(uint64_t frames) {
        const std::clock_t start = std::clock();
        std::vector<std::future<void>> clients;
        for (NullSession& session : mSessions) {
            clients.push_back(std::async(std::launch::async, &NullSession::run, &session, frames / mSessions.size()));
        }
        for (std::future<void>& client : clients) client.get();
        return static_cast<double>(std::clock() - start);
    }

private:
    std::deque<NullSession> mSessions;
};

double ratioInTurns(const benchmark::State& state, const Workload& first, const Workload& second) {
    Crowd firstCrowd(first);
    Crowd secondCrowd(second);
    firstCrowd.run(warmUpFor(state));
    secondCrowd.run(warmUpFor(state));

    std::vector<double> ratios(kTurns);
    for (double& ratio : ratios) {
        const double time = firstCrowd.run(state.max_iterations / kTurns);
        ratio = time / secondCrowd.run(state.max_iterations / kTurns);
    }
    return percentile(ratios, 50);
}

}  // namespace

void measureFrames(benchmark::State& state, const Workload& workload) {
    NullSession session(workload);
    session.run(warmUpFor(state));

    const int64_t sleepsBefore = sleepsOfAllThreads();
    while (state.KeepRunningBatch(state.max_iterations)) session.run(state.max_iterations);
    state.counters["wake_ups"] = perFrame(sleepsOfAllThreads() - sleepsBefore);
}

void compareFrames(benchmark::State& state, const Workload& workload, const Workload& base) {
    while (state.KeepRunningBatch(state.max_iterations)) {
        // Of two equal workloads the first costs a tenth more, so each is the first once.
        const double forward = ratioInTurns(state, workload, base);
        const double backward = ratioInTurns(state, base, workload);
        state.counters["ratio"] = std::sqrt(forward / backward);
    }
}

void measureCreation(benchmark::State& state, KV2CodecFactory& factory) {
    for ([[maybe_unused]] const auto iteration : state) {
        std::optional<host::Session> session(std::in_place, factory, host::SessionOptions{});
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
}

}  // namespace kv2::bench
