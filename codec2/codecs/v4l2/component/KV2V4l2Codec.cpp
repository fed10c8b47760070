// Making a component, and opening and closing its session.
#include "KV2V4l2Codec.h"

#include <cstring>

#include "DebugString.h"
#include "Exceptions.h"
#include "KV2Utils.h"
#include "KV2V4l2Caps.h"

namespace kv2 {

// Members are initialised in the order of their declaration, and that order matters: the loggers
// use the instance name, the translator the codec's media type, and the driver the lists, pools
// and translator made before it. The driver also gets this object as its notifier while it is
// still being built, which works because no poll thread runs before init.
KV2V4l2Codec::KV2V4l2Codec(const std::string& name, uint32_t id, const std::string& instanceName,
                           const std::string& inputMediaType, const std::string& outputMediaType, ComponentKind kind,
                           uint32_t variantFlags, std::shared_ptr<EventHandler> listener)
    : KV2Codec(name, id, inputMediaType, outputMediaType, kind, variantFlags, std::move(listener)),
      mInstanceName(instanceName),
      mCodecMediaType(isDecoder() ? inputMediaType : outputMediaType),
      mLog{kLogTag, mInstanceName.c_str()},
      mSessionLog{isDecoder() ? "KV2V4l2Decoder" : "KV2V4l2Encoder", mInstanceName.c_str()},
      mInputList(std::make_shared<BufferList>("InputList", PortSetup::kQueueSize, instanceName)),
      mOutputList(std::make_shared<BufferList>("OutputList", PortSetup::kQueueSize, instanceName)),
      mOutputMetaPool(std::make_shared<MetaBufferPool>(instanceName)),
      mInputMetaPool(std::make_shared<MetaBufferPool>(instanceName)),
      mTranslator(std::make_shared<KV2V4L2MetadataTranslator>(kind, instanceName, id, mCodecMediaType)),
      mOutputDeficit(std::make_shared<std::atomic<uint32_t>>(0)),
      mRequestFdList(std::make_shared<KV2V4l2Driver::RequestFdList>("RequestFdList")),
      mDriver(std::make_shared<KV2V4l2Driver>(instanceName, this, kind, mInputList, mOutputList, mInputMetaPool,
                                              mOutputMetaPool, mTranslator, mOutputDeficit, mRequestFdList)),
      mPorts(*mDriver, mSessionLog),
      mSecureLender(mLog),
      mDVUtils(name, inputMediaType, outputMediaType, mInstanceName),
      mAllocationDeadline(mLog, isDecoder()),
      mFrameSyncParams(mLog),
      mReferences(mLog),
      mAllocateEvent(std::make_shared<Event>(kAllocateOutputs, Event::kCoalesce)) {
    // Differing dates are only logged, and the component is made all the same.
    if (std::strcmp(VersionInfo::kDate, VersionInfo::date()) != 0) {
        KV2_LOGW(mLog, "mismatched libkvcodec2_v4l2codec.so Actual: %s vs Expected: %s", VersionInfo::kDate,
                 VersionInfo::date());
    }
    // The flag is true for the port on the coded side, which is a decoder's input and an encoder's
    // output.
    mDriver->setPortType(v4l2::PortType::IN, isDecoder());
    mDriver->setPortType(v4l2::PortType::OUT, isEncoder());
}

KV2V4l2Codec::~KV2V4l2Codec() = default;

// Opens the session and gives it its codec, but leaves the component stopped, so no output is
// allocated yet. If a step fails, what was opened before it stays open until release() closes it.
KV2Status KV2V4l2Codec::init(std::unique_ptr<BufferPoolProvider> poolProvider) try {
    const MutexLock lock(mMutex);
    const MutexLock configureLock(mConfigureLock);
    mPoolProvider = std::move(poolProvider);
    KV2_LOGD(mLog, "%s", __func__);
    RETURN_IF_ERROR(openSession());
    mStopped = true;
    return earlyConfigure();
} catch (...) {
    return statusOfException(mLog);
}

// The poll thread comes last, since it works with the descriptors and events that the earlier
// steps set up.
KV2Status KV2V4l2Codec::openSession() {
    // Without a media node the session runs without requests.
    mDriver->createMediaFd();
    RETURN_IF_ERROR_LOGGED(mDriver->createDriverFd(isDecoder() ? kZdrvDecoderNode : kZdrvEncoderNode), mLog,
                           "Failed to create mDriverFd");
    RETURN_IF_ERROR_LOGGED(mDriver->setClientId(mId), mLog, "Failed to set Client Id");
    RETURN_IF_ERROR_LOGGED(mDriver->createPollFd(), mLog, "Failed to create mPollFd");
    if (const KV2Status status = mDriver->subscribeEvents(); status != KV2_OK) {
        // Some events may have been subscribed before the one that failed, so all are given up
        // together.
        mDriver->unsubscribeEvents();
        return KV2_FAIL(mLog, status, "Failed to subscribe all events");
    }
    RETURN_IF_ERROR_LOGGED(mDriver->createPollThread(), mLog, "Failed to create Poll thread");
    RETURN_IF_ERROR_LOGGED(mDriver->startPollThread(), mLog, "Failed starting Poll thread");
    return KV2_OK;
}

KV2Status KV2V4l2Codec::release() try {
    const KV2V4l2Driver::Interruption interruption(*mDriver);
    // The event queue's thread must be gone before the descriptors that it uses are.
    MutexLock lock(mMutex);
    // The lock is let go around stop(), which needs it for itself. Another thread may start the
    // component in that gap, so the queue is looked at again once the lock is back.
    while (mEventQueue) {
        lock.unlock();
        stop();
        lock.lock();
    }

    const MutexLock configureLock(mConfigureLock);
    // The poll thread ends before its descriptors are closed, and the events are unsubscribed
    // while the driver's descriptor is still open.
    mDriver->stopPollThread();
    mDriver->unsubscribeEvents();
    mDriver->closePollFd();
    mDriver->closeDriverFd();
    mDriver->closeAllRequestFd();
    mDriver->closeMediaDeviceFd();
    return KV2_OK;
} catch (...) {
    return statusOfException(mLog);
}

// Asks each factory for a helper and keeps those that the device supports, by the index of their
// parameter. All of them share one caps object.
KV2Status KV2V4l2Codec::getCapsHelpers(CapsHelperMap* helpers) try {
    if (helpers == nullptr) return KV2_BAD_ARG;
    const MutexLock lock(mConfigureLock);
    const auto caps = std::make_shared<KV2V4l2Caps>(mCodecMediaType, mDriver);
    for (const CapsHelperFactory create : sCapsFactories) {
        auto helper = create(mName, mInputMediaType, mOutputMediaType, mVariantFlags, mKind, caps);
        if (!helper->isSupported()) continue;
        const uint32_t index = helper->param().index();
        // An index that is already in the map keeps its helper, so of two factories for the same
        // parameter the earlier one wins. The index was read beforehand because the helper may be
        // gone after this call.
        helpers->try_emplace(index, std::move(helper));
        KV2_LOGD(mLog, "%s registered", DebugString::C2Param(index).c_str());
    }
    return KV2_OK;
} catch (...) {
    return statusOfException(mLog);
}

}  // namespace kv2
