// The component's own event queue, and the events that it posts to the host.
#include "BundleWriters.h"
#include "Exceptions.h"
#include "KV2V4l2Codec.h"

namespace kv2 {

/// The component joins the queue's thread before it goes away, so a plain reference does.
class KV2V4l2Codec::Handler : public EventHandler {
public:
    explicit Handler(KV2V4l2Codec& codec) : mCodec(codec) {}

    KV2Status onMessage(std::shared_ptr<Event> event) override {
        try {
            return mCodec.handleMessage(event);
        } catch (...) {
            const KV2Status status = statusOfException(mCodec.mLog);
            mCodec.onError(status, "Internal Error");
            return status;
        }
    }

private:
    KV2V4l2Codec& mCodec;
};

KV2Status KV2V4l2Codec::startEventQueue() {
    if (mEventQueue) return KV2_OK;
    auto handler = std::make_shared<Handler>(*this);
    auto queue = std::make_shared<EventQueue>("EvtQ_codecPipe");
    handler->attach(queue);
    RETURN_IF_ERROR_LOGGED(queue->start(), mLog, "Failed to start the event queue");

    mEventQueue = std::move(queue);
    const MutexLock lock(mHandlerLock);
    mHandler = std::move(handler);
    return KV2_OK;
}

void KV2V4l2Codec::stopEventQueue() {
    if (mEventQueue) mEventQueue->stop();
    mEventQueue = nullptr;
    const MutexLock lock(mHandlerLock);
    mHandler = nullptr;
    mAnswersOwed = 0;
}

std::shared_ptr<EventHandler> KV2V4l2Codec::ownHandler() {
    const MutexLock lock(mHandlerLock);
    return mHandler;
}

bool KV2V4l2Codec::isAnswerOwed() {
    const MutexLock lock(mHandlerLock);
    return mAnswersOwed > 0;
}

void KV2V4l2Codec::settleAnswer() {
    const MutexLock lock(mHandlerLock);
    if (mAnswersOwed > 0) --mAnswersOwed;
}

// No request is lost by leaving early: whoever raises the deficit, or lets allocation go on, asks again afterwards.
void KV2V4l2Codec::requestOutputs(uint32_t delayMilliseconds) {
    if (*mOutputDeficit == 0 || mFlushOrReconfigurePending || mStopped) return;
    if (const auto handler = ownHandler()) handler->postAsyncDelayed(mAllocateEvent, delayMilliseconds);
}

KV2Status KV2V4l2Codec::handleMessage(const std::shared_ptr<Event>& event) {
    if (!event) return KV2_BAD_ARG;
    switch (event->id()) {
        case kFlush: return handleFlushEvent(*event);
        case kReconfigure: return handleReconfigureEvent(*event);
        case kAllocateOutputs: return handleAllocateEvent();
        case kContinueAfterDrain: return handleContinueEvent();
        default: return KV2_OK;
    }
}

KV2Status KV2V4l2Codec::handleAllocateEvent() {
    if (mayPauseAllocation() && mAllocationDeadline.pauseIfExpired()) return KV2_OK;
    const KV2Status status = allocateAndQueueOutputs(false);
    if (status == KV2_OK || status == KV2_TIMED_OUT) return KV2_OK;

    KV2_LOGE(mLog, "%s during buffer allocation", status == KV2_NO_INIT ? "No init" : "Error");
    onError(status, "Buffer Allocation Error");
    return status;
}

// The pause is for a host that has stopped feeding in mid-stream and has its inputs back. One that has asked for the
// end of the stream has given all that it has, and one whose inputs the device still holds waits for them to come
// back before it gives more, while the device may need an output buffer to let them go: only outputs move either on.
bool KV2V4l2Codec::mayPauseAllocation() {
    return mAllocationDeadline.hasLimit() && !mDriver->isDraining() && mInputList->listDepth() == 0;
}

KV2Status KV2V4l2Codec::handleContinueEvent() {
    if (mDriver->sessionContinueForDrain() == KV2_OK) return KV2_OK;
    KV2_LOGE(mLog, "Error during session continue for drain");
    onError(KV2_ERROR, "Drain Session Continue Error");
    return KV2_ERROR;
}

void KV2V4l2Codec::onDrainLastFlag() {
    if (const auto handler = ownHandler()) handler->postAsync(std::make_shared<Event>(kContinueAfterDrain));
}

void KV2V4l2Codec::postToHost(HostEvent id, std::string_view key, std::shared_ptr<Bundle::Storable> payload) {
    auto event = std::make_shared<Event>(id);
    putBundleStorable(event->params(), key, std::move(payload));
    if (mListener) mListener->postAsync(std::move(event));
}

void KV2V4l2Codec::onInputsDone(std::shared_ptr<InputBuffersDoneInfo> info) {
    if (info && !info->frameIndices.empty()) postToHost(kInputsDone, kKeyBuffers, std::move(info));
}

void KV2V4l2Codec::onInputsDropped(std::shared_ptr<InputBuffersDroppedInfo> info) {
    if (!info) return;
    for (const uint64_t frameIndex : info->frameIndices) forgetFrame(frameIndex);
    postToHost(kInputsDropped, kKeyDropped, std::move(info));
}

void KV2V4l2Codec::reportDropped(std::vector<uint64_t> frameIndices) {
    auto dropped = std::make_shared<InputBuffersDroppedInfo>();
    dropped->frameIndices = std::move(frameIndices);
    onInputsDropped(std::move(dropped));
}

void KV2V4l2Codec::onReconfig(ParamList params) {
    {
        // Counted before the host can answer. Without a handler the session is stopping, or stopped: nothing is owed.
        const MutexLock lock(mHandlerLock);
        if (mHandler) ++mAnswersOwed;
    }
    auto request = std::make_shared<ParamListStorable>();
    request->params = std::move(params);
    postToHost(kReconfig, kKeyReconfig, std::move(request));
}

void KV2V4l2Codec::onError(KV2Status status, const std::string& text) try {
    auto event = std::make_shared<Event>(kError);
    putBundleInt(event->params(), kKeyErrorCode, status);
    putBundleItem(event->params(), kKeyErrorMessage, text);
    if (mListener) mListener->postAsync(std::move(event));
} catch (...) {
    // This is how our threads report an exception, so there is only the log left.
    statusOfException(mLog);
}

void KV2V4l2Codec::updateCodecConfig() {
    auto update = std::make_shared<ParamVectorStorable>();
    update->params = mCurrentInfos.takeDelays();
    if (update->params.empty()) {
        KV2_LOGD(mLog, "No new delay configs available to update");
        return;
    }
    postToHost(kConfigUpdate, kKeyConfigUpdate, std::move(update));
}

}  // namespace kv2
