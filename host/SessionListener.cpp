#include "SessionListener.h"

#include <poll.h>

#include <algorithm>
#include <cinttypes>

#include "KV2Utils.h"

namespace kv2::host {
namespace {

using std::chrono::milliseconds;

/// An event of no component, to find out that the queue has handled those ahead of it.
constexpr uint32_t kBarrierEvent = 0;

/// A stall is counted in steps, so that time which the process spent suspended does not make one.
constexpr int kStallSteps = 10;
/// A fence cannot be waited for together with the events, which are looked at this often meanwhile.
constexpr milliseconds kFenceStep{5};

bool isSignalled(const UniqueFd& fence, milliseconds timeout) {
    pollfd request{.fd = fence.get(), .events = POLLIN};
    return ::poll(&request, 1, static_cast<int>(timeout.count())) > 0 && (request.revents & POLLIN) != 0;
}

template <class Payload>
std::shared_ptr<Payload> payloadOf(Event& event, std::string_view key) {
    auto payload = event.params().getStorable<Payload>(key);
    return payload ? payload : std::make_shared<Payload>();
}

Failure errorOf(Event& event) {
    const int32_t status = event.params().getInt(KV2Codec::kKeyErrorCode).value_or(KV2_ERROR);
    const std::string text = event.params().getString(KV2Codec::kKeyErrorMessage).value_or("");
    return Failure(formatText("the component failed: %s (status %d)", text.c_str(), status), Failure::Kind::Reported,
                   static_cast<KV2Status>(status));
}

}  // namespace

SessionListener::SessionListener(size_t maxInputsInFlight, milliseconds stallTimeout)
    : mMaxInputsInFlight(maxInputsInFlight), mStallTimeout(stallTimeout) {}

KV2Status SessionListener::onMessage(std::shared_ptr<Event> event) {
    if (event->id() == KV2Codec::kReconfig) reconfigure(*event);
    {
        const MutexLock lock(mLock);
        ++mEvents;
        book(*event);
    }
    mChanged.notify_all();
    return KV2_OK;
}

void SessionListener::book(Event& event) {
    switch (event.id()) {
        case KV2Codec::kOutputsDone: {
            const auto done = payloadOf<KV2Codec::OutputBuffersDoneInfo>(event, KV2Codec::kKeyBuffers);
            for (Output& output : done->outputs) bookOutput(std::move(output));
            break;
        }
        case KV2Codec::kInputsDone: {
            const auto done = payloadOf<KV2Codec::InputBuffersDoneInfo>(event, KV2Codec::kKeyBuffers);
            for (uint64_t index : done->frameIndices) {
                if (!mLedger.noteDone(index)) bookUntrueReport("done", index);
            }
            break;
        }
        case KV2Codec::kInputsDropped: {
            const auto dropped = payloadOf<KV2Codec::InputBuffersDroppedInfo>(event, KV2Codec::kKeyDropped);
            for (uint64_t index : dropped->frameIndices) {
                if (!mLedger.noteDropped(index)) bookUntrueReport("dropped", index);
            }
            break;
        }
        case KV2Codec::kConfigUpdate:
            bookUpdates(payloadOf<ParamVectorStorable>(event, KV2Codec::kKeyConfigUpdate)->params);
            break;
        case KV2Codec::kError: fail(errorOf(event)); break;
        default: break;
    }
}

void SessionListener::bookOutput(Output output) {
    bookUpdates(output.configUpdates);
    if (!output.buffer) return;
    if (output.buffer->has(BufferFlag::EndOfStream)) {
        ++mCounts.endsOfStream;
        if (mDrain) mDrain->hasEnded = true;
    }

    const uint64_t index = output.buffer->inputIndex();
    const bool isEmpty = output.buffer->has(BufferFlag::Empty);
    if (index != KV2Buffer::kNoIndex && !mLedger.noteOutput(index, isEmpty)) return bookUntrueReport("coded", index);
    if (!isEmpty && !mLedger.isAbandoned(index)) mOutputs.push_back(std::move(output));
}

void SessionListener::bookUpdates(const ParamVector& updates) {
    for (const auto& update : updates) {
        if (const auto* delay = C2PortActualDelayTuning::output::From(update.get())) mCounts.outputDelay = delay->value;
    }
}

void SessionListener::bookUntrueReport(const char* report, uint64_t index) {
    fail(Failure(formatText("the component reported input %" PRIu64 " %s without holding it", index, report),
                 Failure::Kind::Broken, KV2_CORRUPTED));
}

// The first failure is the cause of the others.
void SessionListener::fail(Failure failure) {
    if (!mFailure) mFailure = std::move(failure);
}

void SessionListener::reconfigure(Event& request) {
    KV2Codec* component = nullptr;
    {
        const MutexLock lock(mLock);
        component = mComponent;
        if (component == nullptr) return;
        ++mCounts.reconfigurations;
    }
    const auto accepted = payloadOf<ParamListStorable>(request, KV2Codec::kKeyReconfig);
    const KV2Status status = component->reconfigure(std::move(accepted->params));
    if (status == KV2_OK) return;

    const MutexLock lock(mLock);
    fail(Failure(formatText("failed to reconfigure the component (status %d)", status), Failure::Kind::Reported,
                 status));
}

void SessionListener::serve(KV2Codec& component) {
    const MutexLock lock(mLock);
    mComponent = &component;
    mFailure.reset();
}

void SessionListener::stopServing() {
    {
        const MutexLock lock(mLock);
        mComponent = nullptr;
    }
    postSyncAndWait(std::make_shared<Event>(kBarrierEvent), 0);
}

uint64_t SessionListener::enterInput(bool isPicture) {
    const MutexLock lock(mLock);
    return mLedger.enter(isPicture);
}

void SessionListener::withdrawInput(uint64_t index) {
    const MutexLock lock(mLock);
    mLedger.withdraw(index);
}

void SessionListener::abandonInputs() {
    const MutexLock lock(mLock);
    mLedger.abandon();
    mOutputs.clear();
    mDrain.reset();
    mChanged.notify_all();
}

void SessionListener::awaitInputs() {
    // What the component posted before this call must not be taken for news of what comes after it.
    postSyncAndWait(std::make_shared<Event>(kBarrierEvent), 0);
    MutexLock lock(mLock);
    for (Patience patience; !isReached(Goal::InputsBack);) waitForEvent(lock, patience);
}

void SessionListener::beginDrain() {
    const MutexLock lock(mLock);
    mDrain = Drain{.endIndex = mLedger.nextIndex()};
}

void SessionListener::cancelDrain() {
    const MutexLock lock(mLock);
    mDrain.reset();
    mChanged.notify_all();
}

bool SessionListener::hasDrained() const {
    const MutexLock lock(mLock);
    return mDrain && mDrain->hasEnded;
}

bool SessionListener::isReached(Goal goal) const {
    const std::optional<uint64_t> oldest = mLedger.oldestOpen();
    switch (goal) {
        case Goal::Room: return mLedger.inFlight() < mMaxInputsInFlight;
        case Goal::InputsBack: return mLedger.inFlight() == 0;
        case Goal::Answers: return !oldest;
        // The last inputs and drops may be reported just after the end of the stream.
        case Goal::EndOfStream: return !mDrain || (mDrain->hasEnded && (!oldest || *oldest >= mDrain->endIndex));
    }
    return true;
}

std::optional<Output> SessionListener::nextOutput(Goal goal) {
    MutexLock lock(mLock);
    for (Patience patience;;) {
        // A fence may be waiting for the very input that the caller is about to queue.
        const bool mayWait = !mFailure && !(goal == Goal::Room && isReached(goal));
        if (!mOutputs.empty() && waitForFences(lock, patience, mayWait)) break;
        if (mFailure) throw *mFailure;
        if (isReached(goal) && (mOutputs.empty() || !mayWait)) return std::nullopt;
        if (mOutputs.empty()) waitForEvent(lock, patience);
    }
    Output output = std::move(mOutputs.front());
    mOutputs.pop_front();
    ++mCounts.outputs;
    return output;
}

void SessionListener::waitForEvent(MutexLock& lock, Patience& patience) {
    const milliseconds step = mStallTimeout / kStallSteps;
    if (mChanged.wait_for(lock, step) == std::cv_status::timeout) spend(patience, step);
}

// Whether the first output may be read. It waits for one step at most.
bool SessionListener::waitForFences(MutexLock& lock, Patience& patience, bool mayWait) {
    const std::shared_ptr<OutputFenceHolder> fences = mOutputs.front().buffer->outputFenceFd();
    if (!fences) return true;

    const milliseconds step = mayWait ? kFenceStep : milliseconds::zero();
    lock.unlock();
    const bool signalled = std::ranges::all_of(fences->fds, [step](auto& fence) { return isSignalled(fence, step); });
    lock.lock();
    if (!signalled) spend(patience, step);
    // A flush may have discarded the output meanwhile.
    return signalled && !mOutputs.empty() && mOutputs.front().buffer->outputFenceFd() == fences;
}

void SessionListener::spend(Patience& patience, milliseconds waited) {
    if (std::exchange(patience.events, mEvents) != mEvents) patience.idle = {};
    patience.idle += waited;
    if (patience.idle < mStallTimeout) return;

    const std::optional<uint64_t> oldest = mLedger.oldestOpen();
    const std::string awaited = !mOutputs.empty() ? "the fence of an output"
                                : oldest          ? formatText("input %" PRIu64, *oldest)
                                                  : "the end of the stream";
    throw Failure(formatText("no progress for %g seconds while waiting for %s",
                             std::chrono::duration<double>(mStallTimeout).count(), awaited.c_str()),
                  Failure::Kind::Stalled, KV2_TIMED_OUT);
}

SessionCounts SessionListener::counts() const {
    const MutexLock lock(mLock);
    SessionCounts counts = mCounts;
    counts.inputs = mLedger.taken();
    counts.dropped = mLedger.dropped();
    counts.flushed = mLedger.abandoned();
    return counts;
}

std::optional<Failure> SessionListener::failure() const {
    const MutexLock lock(mLock);
    return mFailure;
}

}  // namespace kv2::host
