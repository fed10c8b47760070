// Flush, drain and reconfiguration.
#include "BundleWriters.h"
#include "Exceptions.h"
#include "KV2V4l2Codec.h"

namespace kv2 {
namespace {

constexpr std::string_view kKeyStatus = "status";

KV2Status repliedStatus(Event& event, KV2Status withoutReply) {
    return KV2Status{event.reply().getInt(kKeyStatus).value_or(withoutReply)};
}

}  // namespace

KV2Status KV2V4l2Codec::flush() try {
    // An encoder's input may be waiting for its frames ahead of new colour aspects, which the flush discards.
    const KV2V4l2Driver::Interruption interruption(*mDriver);
    const MutexLock lock(mMutex);
    const auto event = std::make_shared<Event>(kFlush);
    RETURN_IF_ERROR(runOnOwnQueue(event));
    return repliedStatus(*event, KV2_ERROR);
} catch (...) {
    return statusOfException(mLog);
}

KV2Status KV2V4l2Codec::drain() try {
    const MutexLock lock(mMutex);
    if (!mEventQueue) return KV2_BAD_STATE;
    RETURN_IF_ERROR_LOGGED(mDriver->stopCmd(), mLog, "Sending stop command to driver while drain failed");
    if (mAllocationDeadline.restart()) {
        KV2_LOGD(mLog, "update input time to make sure output buffer can start allocation");
    }
    requestOutputs();
    return KV2_OK;
} catch (...) {
    return statusOfException(mLog);
}

KV2Status KV2V4l2Codec::reconfigure(ParamList params) try {
    auto request = std::make_shared<ParamListStorable>();
    request->params = std::move(params);
    const auto event = std::make_shared<Event>(kReconfigure);
    putBundleStorable(event->params(), kKeyReconfig, std::move(request));

    const MutexLock lock(mMutex);
    // A stop may have come between the request and the host's answer; then there is nothing left to reconfigure.
    if (!ownHandler()) {
        KV2_LOGW(mSessionLog, "Event handler has been released during reconfigure.");
        return KV2_BAD_STATE;
    }
    // Nor is there when the request came before a stop, or has been answered already: the device would take what
    // the answer does for the answer to a source change that we have not read yet.
    if (isDecoder() && !isAnswerOwed()) {
        KV2_LOGW(mSessionLog, "No reconfiguration request awaits an answer: this one is ignored");
        return KV2_BAD_STATE;
    }
    RETURN_IF_ERROR(runOnOwnQueue(event));
    // Only a reconfiguration that ran to its end has cleared the flag.
    const KV2Status status = repliedStatus(*event, mFlushOrReconfigurePending ? KV2_ERROR : KV2_OK);
    // One that failed is still owed, so that the host may try again.
    if (status == KV2_OK) settleAnswer();
    return status;
} catch (...) {
    return statusOfException(mLog);
}

KV2Status KV2V4l2Codec::runOnOwnQueue(const std::shared_ptr<Event>& event) {
    const auto handler = ownHandler();
    if (!handler) return KV2_BAD_STATE;
    const MutexLock lock(mConfigureLock);
    mFlushOrReconfigurePending = true;
    return handler->postSyncAndWait(event, 0);
}

KV2Status KV2V4l2Codec::handleFlushEvent(Event& event) {
    putBundleInt(event.reply(), kKeyStatus, handleFlush());
    resumeAllocation();
    return KV2_OK;
}

KV2Status KV2V4l2Codec::handleFlush() {
    const KV2Status status = mDriver->flush();
    mOutputPools.flushGraphicPool();
    if (status != KV2_OK) KV2_LOGE(mLog, "Setting flush control failed");
    return status;
}

KV2Status KV2V4l2Codec::handleReconfigureEvent(Event& event) {
    const auto request = event.params().getStorable<ParamListStorable>(kKeyReconfig);
    if (!request) return KV2_FAIL(mLog, KV2_ERROR, "Invalid reconfig payload");
    if (const KV2Status status = handleReconfigure(std::move(request->params)); status != KV2_OK) {
        putBundleInt(event.reply(), kKeyStatus, status);
        return KV2_FAIL(mLog, KV2_ERROR, "Error during Reconfig");
    }
    resumeAllocation();
    return KV2_OK;
}

void KV2V4l2Codec::resumeAllocation() {
    mFlushOrReconfigurePending = false;
    // Nobody has asked for the outputs that came back in the meantime.
    requestOutputs();
}

}  // namespace kv2
