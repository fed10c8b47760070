#include "BufferQueue.h"

#include <algorithm>
#include <cerrno>

namespace kv2::emulator {
namespace {

/// A metadata buffer is described like the one plane of a frame.
v4l2_plane planeOf(const v4l2_buffer& described) {
    if (V4L2_TYPE_IS_MULTIPLANAR(described.type)) return described.m.planes[0];
    return {.bytesused = described.bytesused, .length = described.length, .m = {.fd = described.m.fd}};
}

void releaseRequest(Buffer& buffer) {
    if (buffer.request) buffer.request->unbind();
    buffer.request.reset();
}

}  // namespace

int BufferQueue::allocate(v4l2_requestbuffers& request, uint32_t minimumLength, uint32_t limit) {
    if (request.memory != V4L2_MEMORY_DMABUF) return EINVAL;
    if (mStreaming) return EBUSY;
    streamOff();
    mMappings.clear();
    request.count = std::min({request.count, limit, uint32_t{kZdrvMaxBuffers}});
    request.capabilities = V4L2_BUF_CAP_SUPPORTS_DMABUF | (mType == kInputType ? V4L2_BUF_CAP_SUPPORTS_REQUESTS : 0);
    mBuffers.assign(request.count, {});
    for (uint32_t index = 0; index < request.count; ++index) mBuffers[index].index = index;
    mMinimumLength = minimumLength;
    return 0;
}

int BufferQueue::streamOn() {
    if (mBuffers.empty()) return EINVAL;
    mStreaming = true;
    return 0;
}

void BufferQueue::streamOff() {
    for (Buffer& buffer : mBuffers) takeBack(buffer);
    mWaiting.clear();
    mDone.clear();
    mSequence = 0;
    mMode = Mode::Undecided;
    mStreaming = mLastDequeued = false;
}

int BufferQueue::queue(const v4l2_buffer& described, const std::weak_ptr<DeviceSession>& session) {
    Buffer* buffer = find(described.index);
    if (!buffer || described.memory != V4L2_MEMORY_DMABUF || !hasValidPlanes(described)) return EINVAL;
    const Mode mode = (described.flags & V4L2_BUF_FLAG_REQUEST_FD) ? Mode::Requests : Mode::Direct;
    if (mode == Mode::Requests && mType != kInputType) return EBADR;
    if (mMode != Mode::Undecided && mMode != mode) return EBUSY;
    if (buffer->state != Buffer::State::Free) return EINVAL;
    if (const int error = attachMemory(*buffer, described)) return error;

    buffer->timestamp = described.timestamp;
    buffer->requestFd = -1;
    buffer->controls.clear();
    if (mode == Mode::Direct) {
        admit(*buffer);
    } else if (const int error = attachRequest(*buffer, described.request_fd, session)) {
        return error;
    }
    mMode = mode;
    return 0;
}

int BufferQueue::dequeue(v4l2_buffer& described) {
    if (!mStreaming) return EINVAL;
    if (mDone.empty()) return mLastDequeued ? EPIPE : EAGAIN;
    if (!hasValidPlanes(described)) return EINVAL;

    Buffer& buffer = *mDone.front();
    mDone.erase(mDone.begin());
    buffer.state = Buffer::State::Free;
    mLastDequeued = (buffer.flags & V4L2_BUF_FLAG_LAST) != 0;

    described.index = buffer.index;
    described.memory = V4L2_MEMORY_DMABUF;
    described.field = V4L2_FIELD_NONE;
    described.sequence = mSequence++;
    described.timestamp = buffer.timestamp;
    described.flags =
        buffer.flags | V4L2_BUF_FLAG_TIMESTAMP_COPY | (buffer.requestFd >= 0 ? V4L2_BUF_FLAG_REQUEST_FD : 0);
    described.request_fd = std::max(buffer.requestFd, 0);
    if (hasPlanes()) {
        described.length = 1;
        described.m.planes[0] = {buffer.bytesUsed, buffer.length, {.fd = buffer.fd}, buffer.offset};
    } else {
        described.bytesused = buffer.bytesUsed;
        described.length = buffer.length;
        described.m.fd = buffer.fd;
    }
    return 0;
}

Buffer* BufferQueue::findInRequest(const MediaRequest& request) {
    const auto found =
        std::ranges::find_if(mBuffers, [&](const Buffer& each) { return each.request.get() == &request; });
    return found != mBuffers.end() && found->state == Buffer::State::InRequest ? &*found : nullptr;
}

void BufferQueue::admit(Buffer& buffer) {
    buffer.state = Buffer::State::Waiting;
    mWaiting.push_back(&buffer);
}

void BufferQueue::takeBack(Buffer& buffer) {
    buffer.state = Buffer::State::Free;
    releaseRequest(buffer);
}

void BufferQueue::finish(Buffer& buffer, uint32_t flags) {
    std::erase(mWaiting, &buffer);
    buffer.state = Buffer::State::Done;
    buffer.flags = flags;
    releaseRequest(buffer);
    mDone.push_back(&buffer);
}

void BufferQueue::cancelLast() {
    for (Buffer* buffer : mDone) buffer->flags &= ~V4L2_BUF_FLAG_LAST;
    resume();
}

size_t BufferQueue::held() const {
    return mBuffers.size() - static_cast<size_t>(std::ranges::count(mBuffers, Buffer::State::Free, &Buffer::state));
}

Buffer* BufferQueue::findWaiting(uint32_t index) {
    Buffer* buffer = find(index);
    return mStreaming && buffer && buffer->state == Buffer::State::Waiting ? buffer : nullptr;
}

bool BufferQueue::hasValidPlanes(const v4l2_buffer& described) const {
    return !hasPlanes() || (described.m.planes && described.length >= 1 && described.length <= VIDEO_MAX_PLANES);
}

int BufferQueue::attachMemory(Buffer& buffer, const v4l2_buffer& described) {
    const v4l2_plane plane = planeOf(described);
    std::shared_ptr<Mapping> mapping = mMappings.map(plane.m.fd, plane.length, mType != kInputType);
    if (!mapping) return EINVAL;

    const auto size = static_cast<uint32_t>(mapping->bytes().size());
    const uint32_t length = plane.length ? plane.length : size;
    if (length > size || length < mMinimumLength) return EINVAL;
    // As the kernel's buffer core does for a driver that does not allow zero: the whole plane is used, whatever an
    // earlier use left in it.
    const uint32_t end = plane.bytesused ? plane.bytesused : length;
    if (isInput() && (end > length || plane.data_offset >= end)) return EINVAL;

    buffer.mapping = std::move(mapping);
    buffer.fd = plane.m.fd;
    buffer.length = length;
    buffer.bytesUsed = isInput() ? end : 0;
    buffer.offset = isInput() ? plane.data_offset : 0;
    return 0;
}

int BufferQueue::attachRequest(Buffer& buffer, int requestFd, const std::weak_ptr<DeviceSession>& session) {
    std::shared_ptr<MediaRequest> request = fileOf<MediaRequest>(requestFd);
    if (!request) return EINVAL;
    if (const int error = request->bind(session)) return error;
    buffer.state = Buffer::State::InRequest;
    buffer.request = std::move(request);
    buffer.requestFd = requestFd;
    return 0;
}

}  // namespace kv2::emulator
