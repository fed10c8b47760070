// A session's life, the way in for its ioctls, events and commands.
#include "DeviceSession.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

namespace kv2::emulator {
namespace {

template <typename Argument>
int callWith(DeviceSession& session, int (DeviceSession::*handler)(Argument&), void* argument) {
    return (session.*handler)(*static_cast<Argument*>(argument));
}

template <auto Handler>
int handle(DeviceSession& session, void* argument) {
    return callWith(session, Handler, argument);
}

constexpr uint32_t bitOf(uint32_t eventType) {
    return eventType == V4L2_EVENT_EOS || eventType == V4L2_EVENT_SOURCE_CHANGE ? 1u << eventType : 0;
}

}  // namespace

DeviceSession::DeviceSession(uint32_t inputFourcc, uint32_t outputFourcc, uint32_t minDimension)
    : mInputPort{inputFourcc}, mOutputPort{outputFourcc}, mMinDimension(minDimension) {}

void DeviceSession::open(int fd, Readiness& readiness) {
    mFd = fd;
    mReadiness = &readiness;
    mThread = std::thread(&DeviceSession::run, this);
    pthread_setname_np(mThread.native_handle(), "kv2emulator");
    harness().add(shared_from_this());
}

void DeviceSession::close() {
    harness().remove(*this);
    {
        const ClientCall call(*this);
        mClosed = true;
        provide(Need::Command);
    }
    mThread.join();

    const std::lock_guard lock(mMutex);
    for (const uint32_t type : {kInputType, kOutputType}) onStreamOff(type);
    mInputs.streamOff();
    harness().noteProgress();
}

int DeviceSession::ioctl(uint32_t request, void* argument) {
    ClientCall call(*this);
    if (request == VIDIOC_STREAMOFF) {
        // The client may reuse its buffers as soon as the call returns.
        ++mStreamOffsWaiting;
        mStepEnded.wait(call.lock, [this] { return !mInStep; });
        --mStreamOffsWaiting;
        provide(Need::Command);
    }
    return mClosed ? EBADF : dispatch(request, argument);
}

int DeviceSession::dispatch(uint32_t request, void* argument) {
    struct Entry {
        uint32_t request;
        int (*handler)(DeviceSession&, void*);
    };
    static constexpr Entry kHandlers[] = {
        {VIDIOC_DQBUF, handle<&DeviceSession::dequeueBuffer>},
        {VIDIOC_QBUF, handle<&DeviceSession::queueBuffer>},
        {VIDIOC_REQBUFS, handle<&DeviceSession::requestBuffers>},
        {VIDIOC_STREAMON, handle<&DeviceSession::streamOn>},
        {VIDIOC_STREAMOFF, handle<&DeviceSession::streamOff>},
        {VIDIOC_S_CTRL, handle<&DeviceSession::setControl>},
        {VIDIOC_G_CTRL, handle<&DeviceSession::readControl>},
        {VIDIOC_S_EXT_CTRLS, handle<&DeviceSession::setControls>},
        {VIDIOC_QUERYCTRL, handle<&DeviceSession::queryControl>},
        {VIDIOC_QUERYMENU, handle<&DeviceSession::queryMenu>},
        {VIDIOC_QUERYCAP, handle<&DeviceSession::queryCapabilities>},
        {VIDIOC_ENUM_FMT, handle<&DeviceSession::enumerateFormats>},
        {VIDIOC_ENUM_FRAMESIZES, handle<&DeviceSession::enumerateSizes>},
        {VIDIOC_G_FMT, handle<&DeviceSession::getFormat>},
        {VIDIOC_S_FMT, handle<&DeviceSession::setFormat>},
        {VIDIOC_G_SELECTION, handle<&DeviceSession::getSelection>},
        {VIDIOC_S_SELECTION, handle<&DeviceSession::setSelection>},
        {VIDIOC_S_PARM, handle<&DeviceSession::setParameters>},
        {VIDIOC_SUBSCRIBE_EVENT, handle<&DeviceSession::subscribe>},
        {VIDIOC_UNSUBSCRIBE_EVENT, handle<&DeviceSession::unsubscribe>},
        {VIDIOC_DQEVENT, handle<&DeviceSession::dequeueEvent>},
        {VIDIOC_DECODER_CMD, handle<&DeviceSession::decoderCommand>},
        {VIDIOC_ENCODER_CMD, handle<&DeviceSession::encoderCommand>},
    };
    const Entry* entry = std::ranges::find(kHandlers, request, &Entry::request);
    return entry == std::end(kHandlers) ? ENOTTY : entry->handler(*this, argument);
}

DeviceSession::ClientCall::~ClientCall() {
    mSession.publishReadiness();
    // Under the lock, since nothing else keeps the descriptor open for a client's thread.
    if (!mSession.mClosed && std::exchange(mSession.mPollerToWake, false)) mSession.wakePoller();
    const bool wakeThread = std::exchange(mSession.mThreadToWake, false);
    lock.unlock();
    if (wakeThread) mSession.mWorkArrived.notify_one();
}

void DeviceSession::publishReadiness() {
    if (mClosed) return;
    uint32_t events = mFailed ? POLLERR : 0;
    if (!mEvents.empty()) events |= POLLPRI;
    // Past its LAST buffer, the output queue stays readable as a kernel's does: a waiting client wakes, and learns
    // from the EPIPE that the drain is over.
    if (mOutputs.hasDone() || mOutputMeta.hasDone() || mOutputs.isPastLast()) events |= POLLIN | POLLRDNORM;
    if (mInputs.hasDone() || mInputMeta.hasDone()) events |= POLLOUT | POLLWRNORM;
    if (mReadiness->publish(events)) mPollerToWake = true;
}

void DeviceSession::wakePoller() const {
    // Not through the C library: the thread sanitizer sees a client's `close` before ours has ended this thread.
    const eventfd_t one = 1;
    syscall(SYS_write, mFd, &one, sizeof(one));
}

void DeviceSession::provide(Need need) {
    if (mNeed == Need::Nothing || (need != mNeed && need != Need::Command)) return;
    mNeed = Need::Nothing;
    mThreadToWake = true;
}

BufferQueue* DeviceSession::queueOf(uint32_t type) {
    switch (type) {
        case kInputType: return &mInputs;
        case kOutputType: return &mOutputs;
        case kInputMetaType: return &mInputMeta;
        case kOutputMetaType: return &mOutputMeta;
        default: return nullptr;
    }
}

int DeviceSession::queryCapabilities(v4l2_capability& capability) {
    constexpr uint32_t kCapabilities =
        V4L2_CAP_VIDEO_M2M_MPLANE | V4L2_CAP_META_CAPTURE | V4L2_CAP_META_OUTPUT | V4L2_CAP_STREAMING;
    capability = {.version = 1, .capabilities = kCapabilities | V4L2_CAP_DEVICE_CAPS, .device_caps = kCapabilities};
    std::ranges::copy(std::string_view("zdrv"), capability.driver);
    std::ranges::copy(std::string_view(isDecoder() ? "emulated decoder" : "emulated encoder"), capability.card);
    std::ranges::copy(std::string_view("platform:kv2emulator"), capability.bus_info);
    return 0;
}

int DeviceSession::subscribe(v4l2_event_subscription& subscription) {
    mSubscribed |= bitOf(subscription.type);
    return bitOf(subscription.type) ? 0 : EINVAL;
}

int DeviceSession::unsubscribe(v4l2_event_subscription& subscription) {
    const bool all = subscription.type == V4L2_EVENT_ALL;
    mSubscribed = all ? 0 : mSubscribed & ~bitOf(subscription.type);
    std::erase_if(mEvents, [&](const v4l2_event& event) { return all || event.type == subscription.type; });
    return 0;
}

int DeviceSession::dequeueEvent(v4l2_event& event) {
    if (mEvents.empty()) return ENOENT;
    event = mEvents.front();
    mEvents.pop_front();
    event.pending = static_cast<uint32_t>(mEvents.size());
    return 0;
}

void DeviceSession::raiseEvent(uint32_t type, uint32_t changes) {
    if (mSubscribed & bitOf(type)) pushEvent(type, changes);
}

void DeviceSession::pushEvent(uint32_t type, uint32_t changes) {
    v4l2_event& event = mEvents.emplace_back();
    event.type = type;
    event.u.src_change.changes = changes;
    event.sequence = mEventSequence++;
}

int DeviceSession::decoderCommand(v4l2_decoder_cmd& command) {
    if (!isDecoder()) return ENOTTY;
    provide(Need::Command);
    return command.cmd == V4L2_DEC_CMD_START ? start() : command.cmd == V4L2_DEC_CMD_STOP ? stop() : EINVAL;
}

int DeviceSession::encoderCommand(v4l2_encoder_cmd& command) {
    if (isDecoder()) return ENOTTY;
    provide(Need::Command);
    return command.cmd == V4L2_ENC_CMD_START ? start() : command.cmd == V4L2_ENC_CMD_STOP ? stop() : EINVAL;
}

int DeviceSession::start() {
    if (mDrain == Drain::Running) return EBUSY;
    mDrain = Drain::None;
    mOutputs.resume();
    mOutputMeta.resume();
    return 0;
}

int DeviceSession::stop() {
    if (mDrain == Drain::Running) return EBUSY;
    if (mDrain == Drain::Finished || !mInputs.isStreaming()) return 0;
    mDrain = Drain::Running;
    mInputsBeforeStop = mInputs.waiting().size();
    return 0;
}

void DeviceSession::lookAgain() {
    const ClientCall call(*this);
    provide(Need::Command);
}

void DeviceSession::injectEvent(uint32_t type, uint32_t changes) {
    const ClientCall call(*this);
    pushEvent(type, changes);
}

void DeviceSession::fail() {
    const ClientCall call(*this);
    mFailed = true;
}

DeviceSession::QueueStatus DeviceSession::statusOf(uint32_t type) {
    const std::lock_guard lock(mMutex);
    const BufferQueue* queue = queueOf(type);
    return queue ? QueueStatus{queue->isStreaming(), queue->held()} : QueueStatus{};
}

bool DeviceSession::isIdle() {
    const std::lock_guard lock(mMutex);
    return mNeed != Need::Nothing;
}

uint32_t DeviceSession::metadataMask(uint32_t control) {
    const std::lock_guard lock(mMutex);
    return mSwitches.maskOf(control);
}

std::shared_ptr<Mapping> DeviceSession::metadataMemory(uint32_t type, uint32_t index) {
    const std::lock_guard lock(mMutex);
    const Buffer* buffer = type == kInputMetaType || type == kOutputMetaType ? queueOf(type)->find(index) : nullptr;
    return buffer ? buffer->mapping : nullptr;
}

}  // namespace kv2::emulator
