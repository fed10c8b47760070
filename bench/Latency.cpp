#include <atomic>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "Benchmarks.h"
#include "Settings.h"

namespace kv2::bench {
namespace {

using Clock = std::chrono::steady_clock;
using Microseconds = std::chrono::duration<double, std::micro>;

/// Takes the place of a session's listener, on a queue like its own, and notes when an output event arrives.
class OutputClock : public EventHandler {
public:
    KV2Status onMessage(std::shared_ptr<Event> event) override {
        if (event->id() == KV2Codec::kOutputsDone) latestOutput = Clock::now();
        return listener->onMessage(std::move(event));
    }

    std::shared_ptr<EventHandler> listener;  ///< set before the first event
    std::atomic<Clock::time_point> latestOutput;
};

}  // namespace

void measureLatency(benchmark::State& state, const host::Plugin& plugin, bool withFences) {
    const auto clock = std::make_shared<OutputClock>();
    const auto queue = std::make_shared<EventQueue>("EvtQ_clock");
    clock->attach(queue);
    queue->start();

    const auto create = [&](const std::shared_ptr<EventHandler>& listener) {
        clock->listener = listener;
        return creatorOf(plugin, "c2.crv.avc.decoder.low_latency")(clock);
    };
    const auto configure = [withFences](host::ParameterInterface& parameters) {
        if (withFences) host::applySetting(parameters, "crv-ext-output-sw-fence-enable=1");
    };
    NullSession session({.plugin = plugin, .framesInFlight = 1}, {create, configure});
    session.run(warmUpFor(state));
    session.onBuffer = [withFences](const KV2Buffer& output) {
        if ((output.outputFenceFd() != nullptr) != withFences) throw std::runtime_error("the fences are not as asked");
    };

    std::vector<double> times;
    times.reserve(state.max_iterations);
    for ([[maybe_unused]] const auto iteration : state) {
        std::shared_ptr<KV2Buffer> input = session.makeInput();
        const Clock::time_point queued = Clock::now();
        session->queue(std::move(input));
        session->awaitOutputs();
        times.push_back(Microseconds(clock->latestOutput.load() - queued).count());
    }
    state.counters["median_us"] = percentile(times, 50);
    state.counters["p99_us"] = percentile(times, 99);
}

}  // namespace kv2::bench
