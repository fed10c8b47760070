#pragma once

#include <memory>
#include <span>
#include <vector>

#include "Mapping.h"
#include "Media.h"

namespace kv2::emulator {

inline constexpr uint32_t kInputType = V4L2_BUF_TYPE_VIDEO_OUTPUT_MPLANE;
inline constexpr uint32_t kOutputType = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
inline constexpr uint32_t kInputMetaType = V4L2_BUF_TYPE_META_OUTPUT;
inline constexpr uint32_t kOutputMetaType = V4L2_BUF_TYPE_META_CAPTURE;

struct Buffer {
    enum class State { Free, InRequest, Waiting, Done };

    uint32_t index = 0;
    State state = State::Free;
    std::shared_ptr<Mapping> mapping;
    int fd = -1;
    uint32_t length = 0;
    uint32_t bytesUsed = 0;
    uint32_t offset = 0;
    uint32_t flags = 0;
    timeval timestamp{};

    // Of inputs only.
    std::shared_ptr<MediaRequest> request;  ///< until the buffer is done
    int requestFd = -1;
    std::vector<Control> controls;  ///< its request's
    bool codecConfig = false;
    bool forceKeyFrame = false;

    std::span<uint8_t> memory() const { return mapping->bytes().first(length); }
    /// What the client says it filled.
    std::span<const uint8_t> content() const { return memory().first(bytesUsed).subspan(bytesUsed ? offset : 0); }
};

/// One of a session's four queues, by the rules of the kernel's buffer framework; guarded by the session's lock.
/// A buffer stays in `waiting` while the engine works on it. Calls answer an errno or 0.
class BufferQueue {
public:
    explicit BufferQueue(uint32_t type) : mType(type) {}

    /// Grants at most `limit` buffers. Buffers shorter than `minimumLength` are refused from now on.
    int allocate(v4l2_requestbuffers& request, uint32_t minimumLength, uint32_t limit);
    int streamOn();
    /// Takes every buffer back.
    void streamOff();
    int queue(const v4l2_buffer& described, const std::weak_ptr<DeviceSession>& session);
    int dequeue(v4l2_buffer& described);

    /// The buffer that waits for this request to be queued, or null.
    Buffer* findInRequest(const MediaRequest& request);
    /// Moves such a buffer on to `waiting`, or gives it back to the client.
    void admit(Buffer& buffer);
    void takeBack(Buffer& buffer);

    /// Makes a waiting buffer ready to be dequeued.
    void finish(Buffer& buffer, uint32_t flags);
    /// Ends the EPIPE that follows a LAST buffer.
    void resume() { mLastDequeued = false; }
    /// Also turns a LAST buffer that was not yet dequeued into a plain empty one.
    void cancelLast();

    bool isStreaming() const { return mStreaming; }
    bool hasBuffers() const { return !mBuffers.empty(); }
    bool hasDone() const { return !mDone.empty(); }
    /// Its LAST buffer has been dequeued, and a dequeue answers EPIPE.
    bool isPastLast() const { return mStreaming && mLastDequeued; }
    size_t held() const;
    /// Oldest first.
    std::span<Buffer* const> waiting() const { return mWaiting; }
    Buffer* find(uint32_t index) { return index < mBuffers.size() ? &mBuffers[index] : nullptr; }
    /// Null unless the queue streams and that buffer waits.
    Buffer* findWaiting(uint32_t index);

private:
    enum class Mode { Undecided, Direct, Requests };

    bool hasPlanes() const { return V4L2_TYPE_IS_MULTIPLANAR(mType); }
    bool isInput() const { return mType == kInputType || mType == kInputMetaType; }
    bool hasValidPlanes(const v4l2_buffer& described) const;
    int attachMemory(Buffer& buffer, const v4l2_buffer& described);
    int attachRequest(Buffer& buffer, int requestFd, const std::weak_ptr<DeviceSession>& session);

    const uint32_t mType;
    std::vector<Buffer> mBuffers;
    std::vector<Buffer*> mWaiting;
    std::vector<Buffer*> mDone;
    MappingCache mMappings;
    uint32_t mMinimumLength = 0;
    uint32_t mSequence = 0;
    Mode mMode = Mode::Undecided;
    bool mStreaming = false;
    bool mLastDequeued = false;
};

}  // namespace kv2::emulator
