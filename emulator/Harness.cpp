#include "Harness.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "DeviceSession.h"

namespace kv2::emulator {
namespace {

/// One step in so many is delayed: bursts of quick steps are part of what a device does.
constexpr uint32_t kDelayOdds = 4;
/// A condition may also depend on things of which the device learns nothing.
constexpr std::chrono::milliseconds kRecheckInterval(10);

std::string_view variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

int numberIn(const char* name) {
    return std::max(0, std::atoi(variable(name).data()));
}

Harness::State stateOfEnvironment() {
    Harness::State state;
    const std::string_view engine = variable("KV2_EMULATOR_ENGINE");
    if (engine == "null") {
        state.engine = EngineKind::Null;
    } else if (!engine.empty() && engine != "codec") {
        std::fprintf(stderr, "KV2_EMULATOR_ENGINE: unknown engine \"%s\", using \"codec\"\n", engine.data());
    }
    state.threads = numberIn("KV2_EMULATOR_THREADS");
    if (const int nth = numberIn("KV2_EMULATOR_FAIL")) {
        state.faults.push_back({.error = EIO, .skip = static_cast<uint32_t>(nth - 1), .times = 1});
    }
    return state;
}

bool matches(const Fault& fault, const Call& call) {
    const auto isTheControl = [&](const Control& control) { return control.id == fault.control; };
    return fault.request.value_or(call.request) == call.request && fault.type.value_or(call.type) == call.type &&
           fault.command.value_or(call.command) == call.command &&
           (!fault.control || std::ranges::any_of(call.controls, isTheControl));
}

bool spend(uint32_t& times) {
    if (times == 0) return false;
    if (times != Fault::kAlways) --times;
    return true;
}

}  // namespace

Harness::Harness() {
    if (const std::string_view path = variable("KV2_EMULATOR_TRACE"); !path.empty()) {
        mTrace = std::fopen(path.data(), "we");
        if (!mTrace) std::fprintf(stderr, "KV2_EMULATOR_TRACE: %s: %s\n", path.data(), std::strerror(errno));
    }
    reset();
}

void Harness::reset() {
    State fresh = stateOfEnvironment();
    fresh.countsAtReset = totalCounts();
    change([&](State& state) { std::swap(state, fresh); });
}

void Harness::change(const std::function<void(State&)>& edit) {
    {
        const std::lock_guard lock(mMutex);
        edit(mState);
        const Hooks& hooks = *mState.hooks;
        mRecording = mState.recording;
        mWatching = mState.recording || mTrace || !mState.faults.empty() || mState.longestDelay.count() > 0 ||
                    hooks.before || hooks.answer || hooks.after || hooks.dequeued;
        ++mVersion;
    }
    for (const std::shared_ptr<DeviceSession>& session : sessions()) session->lookAgain();
}

std::optional<std::string> Harness::mediaModel(size_t number) {
    const std::lock_guard lock(mMutex);
    return number < mState.mediaModels.size() ? std::optional(mState.mediaModels[number]) : std::nullopt;
}

Harness::Refusal Harness::faultFor(const Call& call) {
    const std::lock_guard lock(mMutex);
    Refusal refusal;
    for (Fault& fault : mState.faults) {
        if (!matches(fault, call) || spend(fault.skip)) continue;
        if (refusal.error == 0 && spend(fault.times)) refusal = {fault.error, fault.control};
    }
    mState.faultsFired += refusal.error != 0;
    return refusal;
}

int Harness::faultForOpen(const char* path) {
    const std::lock_guard lock(mMutex);
    for (OpenFault& fault : mState.openFaults) {
        if (fault.path != path || !spend(fault.times)) continue;
        ++mState.faultsFired;
        return fault.error;
    }
    return 0;
}

void Harness::delayAtRandom() {
    std::unique_lock lock(mMutex);
    if (mState.longestDelay.count() <= 0 || mState.random() % kDelayOdds != 0) return;
    const std::chrono::microseconds delay(static_cast<int64_t>(mState.random()) % (mState.longestDelay.count() + 1));
    lock.unlock();
    std::this_thread::sleep_for(delay);
}

void Harness::record(Call call) {
    {
        const std::lock_guard lock(mMutex);
        if (mTrace) {
            std::fprintf(mTrace, "%s\n", call.text.c_str());
            std::fflush(mTrace);
        }
        if (mState.recording) mState.calls.push_back(std::move(call));
    }
    noteProgress();
}

void Harness::record(Input input) {
    const std::lock_guard lock(mMutex);
    mState.inputs.push_back(std::move(input));
}

void Harness::noteProgress() {
    if (!isRecording()) return;
    const std::lock_guard lock(mMutex);
    ++mProgress;
    mProgressed.notify_all();
}

bool Harness::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mMutex);
    while (true) {
        const uint64_t seen = mProgress;
        lock.unlock();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        lock.lock();
        mProgressed.wait_for(lock, kRecheckInterval, [&] { return mProgress != seen; });
    }
}

Counts Harness::totalCounts() const {
    Counts counts = Descriptor::TotalCounts();
    counts.mappings = mMappings;
    return counts;
}

void Harness::add(std::shared_ptr<DeviceSession> session) {
    const std::lock_guard lock(mMutex);
    mSessions.push_back(std::move(session));
}

void Harness::remove(const DeviceSession& session) {
    const std::lock_guard lock(mMutex);
    std::erase_if(mSessions, [&](const std::shared_ptr<DeviceSession>& each) { return each.get() == &session; });
}

std::vector<std::shared_ptr<DeviceSession>> Harness::sessions() {
    const std::lock_guard lock(mMutex);
    return mSessions;
}

Harness& harness() {
    static Harness* const kInstance = std::make_unique<Harness>().release();
    return *kInstance;
}

const Script& ScriptView::get() {
    if (const uint64_t version = harness().version(); version != mVersion) {
        mVersion = version;
        mScript = harness().read(&Harness::State::script);
    }
    return *mScript;
}

const Frame& ScriptView::frame(uint64_t number) {
    const Script& script = get();
    const auto found = script.frames.find(number);
    return found == script.frames.end() ? script.otherFrames : found->second;
}

}  // namespace kv2::emulator
