/*
 * Steers and observes the emulated device through free functions over a shared harness. Settings
 * such as the engine, script, faults and hooks are swapped into or appended to the harness state
 * under its lock, while recorded calls and inputs are read back as copies. Questions about a
 * control, format or queue go to the latest session instead, and throw std::logic_error when none
 * is open.
 */
#include "Emulator.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "DeviceSession.h"
#include "Harness.h"

namespace kv2::emulator {
namespace {

using State = Harness::State;

// type_identity_t leaves T to be deduced from the field alone, so that callers may pass {} or
// anything that converts to the field's type.
template <typename T>
void set(T State::* field, std::type_identity_t<T> value) {
    // Swapped, so that the old value is destroyed outside the lock: a hook may own anything.
    harness().change([&](State& state) { std::swap(state.*field, value); });
}

// The shared pointer keeps the session alive while the caller uses it, even if it is closed
// meanwhile.
std::shared_ptr<DeviceSession> latestSession() {
    const std::vector<std::shared_ptr<DeviceSession>> sessions = harness().sessions();
    if (sessions.empty()) throw std::logic_error("no session of the emulated device is open");
    return sessions.back();
}

}  // namespace

void reset() {
    harness().reset();
}

void selectEngine(EngineKind kind) {
    set(&State::engine, kind);
}

void setRecording(bool on) {
    set(&State::recording, on);
}

void setScript(Script script) {
    set(&State::script, std::make_shared<Script>(std::move(script)));
}

void release() {
    // The installed script is held by shared pointer, so a copy is changed and put in its place;
    // whatever else it scripts is kept.
    Script script = *harness().read(&State::script);
    script.holdInputsFrom = script.holdOutputsFrom = Script::kNever;
    setScript(std::move(script));
}

void setMediaNodes(std::vector<std::string> models) {
    set(&State::mediaModels, std::move(models));
}

void limitBuffers(uint32_t count) {
    set(&State::bufferLimit, std::min<uint32_t>(count, kZdrvMaxBuffers));
}

void inject(const Fault& fault) {
    harness().change([&](State& state) { state.faults.push_back(fault); });
}

void failNthIoctl(uint32_t n) {
    // Counts from one: 3 skips two calls and fails the third with EIO, once. Zero is ignored,
    // since n - 1 would wrap round to the largest uint32_t.
    if (n > 0) inject({.error = EIO, .skip = n - 1, .times = 1});
}

void failOpen(const std::string& path, int error, uint32_t times) {
    harness().change([&](State& state) { state.openFaults.push_back({path, error, times}); });
}

// The count that faultsFired() returns is left as it is.
void clearFaults() {
    set(&State::faults, {});
    set(&State::openFaults, {});
}

uint32_t faultsFired() {
    return harness().read(&State::faultsFired);
}

// The generator repeats its sequence for the same seed.
void setRandomDelays(uint32_t seed, std::chrono::microseconds longest) {
    set(&State::random, std::minstd_rand(seed));
    set(&State::longestDelay, longest);
}

void setHooks(Hooks hooks) {
    set(&State::hooks, std::make_shared<Hooks>(std::move(hooks)));
}

// Gives the first payload of that type, or null. The pointer leads into this Input and is valid no
// longer than its payloads are.
const Payload* Input::payload(uint32_t type) const {
    const auto found = std::ranges::find(payloads, type, &Payload::type);
    return found == payloads.end() ? nullptr : &*found;
}

std::vector<Call> calls() {
    return harness().read(&State::calls);
}

std::vector<Call> calls(unsigned long request) {
    std::vector<Call> found = calls();
    std::erase_if(found, [&](const Call& call) { return call.request != request; });
    return found;
}

std::vector<Control> controlsWritten() {
    std::vector<Control> written;
    for (const Call& call : calls()) {
        // Failed writes are left out. The rest keep the order of the calls, so a control written
        // twice appears twice.
        if (call.error != 0 || (call.request != VIDIOC_S_CTRL && call.request != VIDIOC_S_EXT_CTRLS)) continue;
        written.insert(written.end(), call.controls.begin(), call.controls.end());
    }
    return written;
}

std::vector<Input> inputs() {
    return harness().read(&State::inputs);
}

void clearRecords() {
    set(&State::calls, {});
    set(&State::inputs, {});
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return harness().waitUntil(condition, timeout);
}

Counts counts() {
    // Counts are relative to the last reset: 100 ioctls then and 120 now give 20.
    const Counts before = harness().read(&State::countsAtReset);
    const Counts now = harness().totalCounts();
    return {now.ioctls - before.ioctls, now.polls - before.polls, now.mappings - before.mappings};
}

size_t openSessions() {
    return harness().sessions().size();
}

int32_t control(uint32_t id) {
    v4l2_control read{.id = id};
    // Takes the same ioctl path as a client's request; an error becomes an exception.
    if (latestSession()->ioctl(VIDIOC_G_CTRL, &read) != 0) throw std::logic_error("no such control");
    return read.value;
}

uint32_t metadataEnabled(uint32_t id) {
    return latestSession()->metadataMask(id);
}

v4l2_format format(uint32_t type) {
    v4l2_format read{.type = type};
    if (latestSession()->ioctl(VIDIOC_G_FMT, &read) != 0) throw std::logic_error("no such queue");
    return read;
}

bool isStreaming(uint32_t type) {
    return latestSession()->statusOf(type).streaming;
}

size_t buffersHeld(uint32_t type) {
    return latestSession()->statusOf(type).held;
}

bool isIdle() {
    return latestSession()->isIdle();
}

void injectEvent(uint32_t type, uint32_t changes) {
    latestSession()->injectEvent(type, changes);
}

void failSession() {
    latestSession()->fail();
}

}  // namespace kv2::emulator
