#include "KV2V4l2Driver.h"

#include <fcntl.h>
#include <linux/media.h>
#include <sys/eventfd.h>

#include <chrono>
#include <thread>

#include "DeviceCall.h"
#include "KV2FileDump.h"
#include "KV2Utils.h"
#include "KV2V4l2PollThread.h"

namespace kv2 {
namespace {

constexpr int kMediaNodeCount = 25;
constexpr int kOpenAttempts = 100;
constexpr std::chrono::milliseconds kOpenRetryDelay{100};

UniqueFd openNode(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
}

const char* eventName(uint32_t type) {
    return Str(v4l2::V4l2EventType{type});
}

}  // namespace

KV2V4l2Driver::KV2V4l2Driver(std::string name, Notifier* notifier, ComponentKind kind,
                             std::shared_ptr<BufferList> inputList, std::shared_ptr<BufferList> outputList,
                             std::shared_ptr<MetaBufferPool> inputMetaPool,
                             std::shared_ptr<MetaBufferPool> outputMetaPool,
                             std::shared_ptr<KV2MetadataTranslator> translator,
                             std::shared_ptr<std::atomic<uint32_t>> outputDeficit,
                             std::shared_ptr<RequestFdList> requestFdList)
    : mName(std::move(name)),
      mNotifier(notifier),
      mKind(kind),
      mInputList(std::move(inputList)),
      mOutputList(std::move(outputList)),
      mOutputDeficit(std::move(outputDeficit)),
      mInputMetaPool(std::move(inputMetaPool)),
      mOutputMetaPool(std::move(outputMetaPool)),
      mRequestFdList(std::move(requestFdList)),
      mTranslator(std::move(translator)) {}

KV2V4l2Driver::~KV2V4l2Driver() {
    // While every member that the thread uses is still there.
    mPollThread.reset();
}

bool KV2V4l2Driver::call(unsigned long request, void* argument) const {
    return deviceCall(mDriverFd.get(), request, argument) == 0;
}

KV2Status KV2V4l2Driver::requireDescriptor(int fd) {
    return fd >= 0 ? KV2_OK : KV2_FAIL(Logger{kLogTag}, KV2_NO_INIT, "Invalid device driver fd:%d", fd);
}

KV2Status KV2V4l2Driver::requireDevice() const {
    return requireDescriptor(mDriverFd.get());
}

KV2Status KV2V4l2Driver::createMediaFd() {
    if (mKind == ComponentKind::Decoder) return KV2_OK;
    for (int number = 0; number < kMediaNodeCount; ++number) {
        if (const KV2Status status = openMediaNode(number); status != KV2_NOT_FOUND) return status;
    }
    return KV2_OK;
}

KV2Status KV2V4l2Driver::openMediaNode(int number) {
    const std::string path = formatText("/dev/media%d", number);
    UniqueFd node = openNode(path);
    if (!node.valid()) {
        KV2_LOGE(mLog, "Opening media device: %s returned failure, errno: %d", path.c_str(), errno);
        return noMemoryOr(KV2_ERROR);
    }

    media_device_info info{};
    if (deviceCall(node.get(), MEDIA_IOC_DEVICE_INFO, &info) != 0) {
        return KV2_FAIL(mLog, KV2_ERROR, "Failed to fetch media device info");
    }
    if (boundedText(info.model) != kZdrvMediaModel) return KV2_NOT_FOUND;

    KV2_LOGI(mLog, "Media device %s opened with fd: %d", path.c_str(), node.get());
    mMediaFd = std::move(node);
    mMediaOpen = true;
    return KV2_OK;
}

KV2Status KV2V4l2Driver::closeMediaDeviceFd() {
    mMediaOpen = false;
    const UniqueFd closed = std::move(mMediaFd);
    KV2_LOGI(mLog, "Closed media device with fd: %d", closed.get());
    return KV2_OK;
}

KV2Status KV2V4l2Driver::createDriverFd(const std::string& path) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if (UniqueFd node = openNode(path); node.valid()) {
            KV2_LOGI(mLog, "Device %s opened with fd: %d", path.c_str(), node.get());
            mDriverFd = std::move(node);
            return KV2_OK;
        }
        KV2_LOGE(mLog, "Opening the device: %s returned failure, errno: %d", path.c_str(), errno);
        if (errno == ENOMEM) return KV2_NO_MEMORY;
        std::this_thread::sleep_for(kOpenRetryDelay);
    }
    return KV2_ERROR;
}

KV2Status KV2V4l2Driver::closeDriverFd() {
    const UniqueFd closed = std::move(mDriverFd);
    KV2_LOGI(mLog, "Closed device driver with fd: %d", closed.get());
    // The subscriptions went with the descriptor.
    mSubscribedEvents.clear();
    return KV2_OK;
}

KV2Status KV2V4l2Driver::createPollFd() {
    mPollFd.reset(::eventfd(0, EFD_CLOEXEC));
    if (!mPollFd.valid()) return KV2_FAIL(mLog, KV2_NO_INIT, "Creating mPollFd returned failure");
    KV2_LOGD(mLog, "mPollFd created with fd: %d", mPollFd.get());
    return KV2_OK;
}

KV2Status KV2V4l2Driver::closePollFd() {
    const UniqueFd closed = std::move(mPollFd);
    KV2_LOGD(mLog, "Closed mPollFd with fd: %d", closed.get());
    return KV2_OK;
}

KV2Status KV2V4l2Driver::allocateRequestFd(UniqueFd& fd) {
    RETURN_IF_ERROR(requireDescriptor(mMediaFd.get()));
    int allocated = -1;
    const int result = deviceCall(mMediaFd.get(), MEDIA_IOC_REQUEST_ALLOC, &allocated);
    fd.reset(allocated);
    return fd.valid() ? KV2_OK : KV2_FAIL(mLog, KV2_ERROR, "Failed to allocate request fd. Error (%d)", result);
}

KV2Status KV2V4l2Driver::reInitRequestFd(int fd) {
    RETURN_IF_ERROR(requireDescriptor(mMediaFd.get()));
    const int result = deviceCall(fd, MEDIA_REQUEST_IOC_REINIT);
    return result == 0 ? KV2_OK : KV2_FAIL(mLog, KV2_ERROR, "Failed to reinitialise request fd. Error (%d)", result);
}

KV2Status KV2V4l2Driver::reInitAllRequestFd() {
    for (int index = 0; index < kZdrvMaxBuffers; ++index) {
        std::shared_ptr<UniqueFd> request;
        if (mRequestFdList->find(index, request) == KV2_OK) reInitRequestFd(request->get());
    }
    return KV2_OK;
}

KV2Status KV2V4l2Driver::closeAllRequestFd() {
    return mRequestFdList->releaseAll();
}

KV2Status KV2V4l2Driver::subscribeEvents() {
    RETURN_IF_ERROR(requireDevice());
    for (const uint32_t type : {V4L2_EVENT_SOURCE_CHANGE, V4L2_EVENT_EOS}) {
        v4l2_event_subscription subscription{.type = type};
        if (!call(VIDIOC_SUBSCRIBE_EVENT, &subscription)) {
            return KV2_FAIL(mLog, KV2_ERROR, "Failed to subscribe event:0x%x(%s)", type, eventName(type));
        }
        mSubscribedEvents.push_back(type);
    }
    KV2_LOGD(mLog, "All events subscribed successfully");
    return KV2_OK;
}

KV2Status KV2V4l2Driver::unsubscribeEvents() {
    RETURN_IF_ERROR(requireDevice());
    for (; !mSubscribedEvents.empty(); mSubscribedEvents.pop_back()) {
        v4l2_event_subscription subscription{.type = mSubscribedEvents.back()};
        if (!call(VIDIOC_UNSUBSCRIBE_EVENT, &subscription)) {
            return KV2_FAIL(mLog, KV2_ERROR, "Failed to unsubscribe event:0x%x(%s) - it will be still subscribed",
                            subscription.type, eventName(subscription.type));
        }
    }
    KV2_LOGD(mLog, "All events unsubscribed successfully");
    return KV2_OK;
}

KV2Status KV2V4l2Driver::setClientId(uint32_t id) {
    RETURN_IF_ERROR(write(V4L2_CID_MPEG_ZDRV_CLIENT_ID, id, "failed to set Session Id"));
    mClientId = id;
    return KV2_OK;
}

KV2Status KV2V4l2Driver::createPollThread() {
    try {
        mPollThread = std::make_unique<KV2V4l2PollThread>(mName, this);
    } catch (const std::bad_alloc&) {
        return KV2_FAIL(mLog, KV2_NO_MEMORY, "Error in creating the driver poll thread");
    }
    return KV2_OK;
}

KV2Status KV2V4l2Driver::startPollThread() {
    return mPollThread ? mPollThread->start() : KV2_NO_INIT;
}

KV2Status KV2V4l2Driver::stopPollThread() {
    return mPollThread ? mPollThread->stop() : KV2_NO_INIT;
}

}  // namespace kv2
