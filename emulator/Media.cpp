#include "Media.h"

#include <linux/media.h>

#include <cerrno>

#include "DeviceSession.h"

namespace kv2::emulator {

int MediaNode::ioctl(uint32_t request, void* argument) {
    if (request == MEDIA_IOC_DEVICE_INFO) {
        media_device_info& info = *static_cast<media_device_info*>(argument) = {};
        mModel.copy(info.model, sizeof(info.model) - 1);
        return 0;
    }
    if (request != MEDIA_IOC_REQUEST_ALLOC) return ENOTTY;
    const int fd = Descriptor::Install(std::make_shared<MediaRequest>(), true);
    if (fd < 0) return errno;
    *static_cast<int*>(argument) = fd;
    return 0;
}

int MediaRequest::ioctl(uint32_t request, void*) {
    if (request == MEDIA_REQUEST_IOC_QUEUE) return queue();
    return request == MEDIA_REQUEST_IOC_REINIT ? reinitialise() : ENOTTY;
}

void MediaRequest::close() {
    reinitialise();
}

int MediaRequest::addControls(std::span<const Control> controls) {
    const std::lock_guard lock(mMutex);
    if (mState != State::Idle) return EBUSY;
    mControls.insert(mControls.end(), controls.begin(), controls.end());
    return 0;
}

int MediaRequest::bind(std::weak_ptr<DeviceSession> session) {
    const std::lock_guard lock(mMutex);
    if (mState != State::Idle) return EBUSY;
    if (!mSession.expired()) return EINVAL;
    mSession = std::move(session);
    return 0;
}

int MediaRequest::markQueued(std::vector<Control>& controls) {
    const std::lock_guard lock(mMutex);
    if (mState != State::Idle) return EBUSY;
    mState = State::Queued;
    controls = mControls;
    return 0;
}

void MediaRequest::unbind() {
    const std::lock_guard lock(mMutex);
    if (mState == State::Queued) mState = State::Complete;
    mSession.reset();
}

std::shared_ptr<DeviceSession> MediaRequest::session() {
    const std::lock_guard lock(mMutex);
    return mSession.lock();
}

int MediaRequest::queue() {
    if (const std::shared_ptr<DeviceSession> owner = session()) return owner->queueRequest(*this);
    const std::lock_guard lock(mMutex);
    return mState == State::Idle ? ENOENT : EBUSY;
}

int MediaRequest::reinitialise() {
    if (const std::shared_ptr<DeviceSession> owner = session()) owner->withdrawRequest(*this);
    const std::lock_guard lock(mMutex);
    if (mState == State::Queued) return EBUSY;
    mState = State::Idle;
    mControls.clear();
    return 0;
}

}  // namespace kv2::emulator
