#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Emulator.h"

namespace kv2::test {

inline constexpr uint32_t kIn = V4L2_BUF_TYPE_VIDEO_OUTPUT_MPLANE;
inline constexpr uint32_t kOut = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
inline constexpr uint32_t kInMeta = V4L2_BUF_TYPE_META_OUTPUT;
inline constexpr uint32_t kOutMeta = V4L2_BUF_TYPE_META_CAPTURE;

/// The errno of an ioctl, or 0.
int ioctlError(int fd, unsigned long request, void* argument = nullptr);

/// A mapped memfd.
class DmaBuffer {
public:
    explicit DmaBuffer(size_t size);
    ~DmaBuffer();
    DmaBuffer(const DmaBuffer&) = delete;
    DmaBuffer& operator=(const DmaBuffer&) = delete;

    int fd() const { return mFd; }
    std::span<uint8_t> bytes() const { return mBytes; }

private:
    int mFd;
    std::span<uint8_t> mBytes;
};

/// A client of the device that uses nothing but system calls, on one thread. The single calls answer their errno; the
/// steps that are made of several throw std::runtime_error when one fails or the device stalls.
///
///     V4l2Client client(kZdrvDecoderNode);
///     client.setFormat(kIn, V4L2_PIX_FMT_H264, 320, 240);
///     client.start();
///     for (...) client.feed({.bytes = packet, .tag = n + 1, .timestamp = n * 1000});
///     client.drain();  // client.outputs holds the pictures
class V4l2Client {
public:
    static constexpr uint32_t kInputBuffers = 8;

    struct Input {
        std::vector<uint8_t> bytes;  ///< a bitstream, or a frame laid out by FrameLayout (padded with zeros)
        uint64_t tag = 0;
        int64_t timestamp = 0;
        bool codecConfig = false;
        std::vector<emulator::Control> controls;  ///< needs `useRequests`
        std::vector<emulator::Payload> payloads;
    };

    /// A dequeued buffer with what its metadata buffer held.
    struct Buffer {
        uint32_t index = 0;
        uint32_t flags = 0;
        int64_t timestamp = 0;
        uint64_t tag = 0;  ///< an output's with its pending bit; an input's as it was sent
        std::vector<emulator::Payload> payloads;
        std::vector<uint8_t> bytes;       ///< an output's bytes used
        v4l2_pix_format_mplane format{};  ///< the output format and the visible rectangle that it was queued under
        emulator::Rect visible;

        const emulator::Payload* payload(uint32_t type) const;
    };

    explicit V4l2Client(const char* node);
    ~V4l2Client();
    V4l2Client(const V4l2Client&) = delete;
    V4l2Client& operator=(const V4l2Client&) = delete;

    int fd() const { return mFd; }
    int call(unsigned long request, void* argument) const { return ioctlError(mFd, request, argument); }
    int setControl(uint32_t id, int32_t value) const;
    int32_t control(uint32_t id) const;
    /// `failedEntry` takes the error_idx of the answer.
    int setControls(const std::vector<emulator::Control>& controls, int requestFd = -1,
                    uint32_t* failedEntry = nullptr) const;
    int setFormat(uint32_t type, uint32_t fourcc, uint32_t width, uint32_t height, emulator::Colour colour = {}) const;
    v4l2_pix_format_mplane format(uint32_t type) const;
    uint32_t bufferSize(uint32_t type) const;
    int setSelection(uint32_t target, emulator::Rect rect) const;
    emulator::Rect visible() const;
    int setFrameRate(uint32_t framesPerSecond) const;
    int requestBuffers(uint32_t type, uint32_t count) const;
    int streamOn(uint32_t type) const { return call(VIDIOC_STREAMON, &type); }
    int streamOff(uint32_t type) const { return call(VIDIOC_STREAMOFF, &type); }
    int sendStop() const;
    int sendStart() const;
    /// The events that `poll` reports within the time.
    int poll(int timeoutMs) const;
    /// Owned by the client.
    int allocateRequest();

    /// Enables the buffer tag (and an encoder's sequence header) and streams the input side, and an encoder's output.
    void start();
    /// Streams everything off and frees the buffers.
    void stop();
    /// Queues an input, pumping first while no buffer is free.
    void feed(const Input& input);
    /// Dequeues whatever is ready, queues outputs again and answers source changes, until the condition holds.
    void pumpUntil(const std::function<bool()>& condition);
    /// STOP, everything up to the end of the stream, START.
    void drain();
    void flush();
    /// Queues again the output buffers that were kept.
    void giveBackOutputs();

    bool useRequests = false;
    /// Dequeued output buffers stay with the client until `giveBackOutputs`.
    bool keepsOutputs = false;
    /// A decoder's output format for 8-bit and for 10-bit streams.
    uint32_t format8Bit = V4L2_PIX_FMT_NV12;
    uint32_t format10Bit = V4L2_PIX_FMT_P010;

    std::vector<Buffer> outputs;  ///< without the LAST buffers; output buffer N is sent with the tag kOutputTag + N
    std::vector<Buffer> returnedInputs;
    int sourceChanges = 0;
    int endsOfStream = 0;

    static constexpr uint64_t kOutputTag = 1000;

private:
    DmaBuffer& memory(uint32_t type, uint32_t index, size_t size);
    void queue(uint32_t type, uint32_t index, uint32_t used, int64_t timestamp = 0, int requestFd = -1);
    void queueMetadata(uint32_t type, uint32_t index, const std::vector<emulator::Payload>& payloads);
    void queueOutput(uint32_t index);
    std::optional<Buffer> dequeue(uint32_t type, uint32_t metaType);
    void startSide(uint32_t type, uint32_t metaType, uint32_t count);
    void stopSide(uint32_t type, uint32_t metaType);
    void startOutput();
    void takeEvent();
    void takeOutputs();
    void takeInputs();
    void endSequence();

    const bool mIsDecoder;
    int mFd;
    int mMediaFd = -1;
    std::vector<int> mRequests;
    std::map<uint32_t, int> mRequestOfIndex;
    std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<DmaBuffer>> mMemory;
    std::map<uint32_t, uint64_t> mQueuedInputs;  ///< index to tag
    std::vector<uint32_t> mKeptOutputs;
    v4l2_pix_format_mplane mOutputFormat{};
    emulator::Rect mVisible;
    bool mOutputStreaming = false;
    bool mChangePending = false;
};

}  // namespace kv2::test
