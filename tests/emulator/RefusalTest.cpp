// The device refuses what the kernel would, with the kernel's errno.
#include <linux/media.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "V4l2Client.h"
#include "ZdrvFrameLayout.h"

namespace kv2::test {
namespace {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
// The smallest input the device accepts at this size: the table below takes one byte off and
// expects a refusal.
constexpr uint32_t kFrameSize = v4l2::FrameLayout::Of(V4L2_PIX_FMT_NV12, kWidth, kHeight).size;

/// An encoder with four input buffers that does not stream yet, and a well-formed input to spoil.
struct Rig {
    // buffer points at the plane inside the same Rig, so a Rig must stay where it was built: a
    // copy would still refer to the plane of the original.
    Rig() {
        client.requestBuffers(kIn, 4);
        plane.m.fd = memory.fd();
        buffer.m.planes = &plane;
    }

    int queue() { return client.call(VIDIOC_QBUF, &buffer); }
    int dequeue() { return client.call(VIDIOC_DQBUF, &buffer); }
    // The request flag stays set in buffer, so a case that goes on to queue directly has to clear
    // it.
    int queueInRequest() {
        buffer.flags = V4L2_BUF_FLAG_REQUEST_FD;
        buffer.request_fd = request;
        return queue();
    }
    // Goes to the request's own descriptor and not to the video node.
    int submit() const { return ioctlError(request, MEDIA_REQUEST_IOC_QUEUE); }
    int reinitialise() const { return ioctlError(request, MEDIA_REQUEST_IOC_REINIT); }

    V4l2Client client{kZdrvEncoderNode};
    DmaBuffer memory{kFrameSize};
    v4l2_plane plane{.bytesused = kFrameSize, .length = kFrameSize};
    v4l2_buffer buffer{.type = kIn, .memory = V4L2_MEMORY_DMABUF, .length = 1};
    // Needs the client, so it has to be declared after it.
    int request = client.allocateRequest();
};

struct Case {
    const char* name;
    int error;
    // Returns the errno of its last call. The calls that prepare for it are not checked, so a
    // failure there shows only through that result.
    int (*attempt)(Rig&);
};

// clang-format off
const Case kCases[] = {
    {"buffers of a bad type", EINVAL, [](Rig& r) { return r.client.requestBuffers(V4L2_BUF_TYPE_VBI_CAPTURE, 1); }},
    {"mapped buffers", EINVAL, [](Rig& r) {
        v4l2_requestbuffers mapped{.count = 1, .type = kIn, .memory = V4L2_MEMORY_MMAP};
        return r.client.call(VIDIOC_REQBUFS, &mapped);
    }},
    {"buffers while streaming", EBUSY, [](Rig& r) { r.client.streamOn(kIn); return r.client.requestBuffers(kIn, 0); }},

    {"a good input", 0, [](Rig& r) { return r.queue(); }},
    {"no bytes used", 0, [](Rig& r) { r.plane.bytesused = 0; return r.queue(); }},
    {"a bad index", EINVAL, [](Rig& r) { r.buffer.index = 4; return r.queue(); }},
    {"the 65th buffer", EINVAL, [](Rig& r) {
        // More than a queue can have. Index 64 would be the 65th buffer and is refused although
        // 100 were asked for.
        r.client.requestBuffers(kIn, 100);
        r.buffer.index = 64;
        return r.queue();
    }},
    {"no plane array", EINVAL, [](Rig& r) { r.buffer.m.planes = nullptr; return r.queue(); }},
    {"no planes", EINVAL, [](Rig& r) { r.buffer.length = 0; return r.queue(); }},
    {"a closed descriptor", EINVAL, [](Rig& r) { r.plane.m.fd = -1; return r.queue(); }},
    {"a descriptor closed since its last use", EINVAL, [](Rig& r) {
        // The first queue makes the descriptor known to the device before it is closed. Index 1 is
        // used afterwards because index 0 is still queued and would be refused for that reason.
        r.plane.m.fd = dup(r.memory.fd());
        r.queue();
        close(r.plane.m.fd);
        r.buffer.index = 1;
        return r.queue();
    }},
    {"a descriptor of no memory", EINVAL, [](Rig& r) { r.plane.m.fd = r.request; return r.queue(); }},
    {"an index twice", EINVAL, [](Rig& r) { r.queue(); return r.queue(); }},
    {"a short frame", EINVAL, [](Rig& r) { r.plane.bytesused = --r.plane.length; return r.queue(); }},
    {"a length beyond the memory", EINVAL, [](Rig& r) { ++r.plane.length; return r.queue(); }},
    {"more used than there is", EINVAL, [](Rig& r) { ++r.plane.bytesused; return r.queue(); }},
    {"an offset at the end", EINVAL, [](Rig& r) { r.plane.data_offset = kFrameSize; return r.queue(); }},
    {"an output's bytes used", 0, [](Rig& r) {
        const DmaBuffer memory(r.client.bufferSize(kOut));
        // The assignment inside the call turns buffer into an output as well. For that direction
        // the device fills in the bytes used, so even UINT32_MAX does no harm.
        r.client.requestBuffers(r.buffer.type = kOut, 1);
        r.plane = {.bytesused = UINT32_MAX, .m = {.fd = memory.fd()}};
        return r.queue();
    }},
    {"a request after direct", EBUSY, [](Rig& r) { r.queue(); r.buffer.index = 1; return r.queueInRequest(); }},
    {"direct after a request", EBUSY, [](Rig& r) {
        r.queueInRequest();
        // A fresh index, so that the refusal is about mixing the two ways of queuing and not about
        // an index queued twice.
        r.buffer.index = 1;
        r.buffer.flags = 0;
        return r.queue();
    }},
    {"a buffer for a queued request", EBUSY, [](Rig& r) {
        r.queueInRequest();
        r.submit();
        r.buffer.index = 1;
        return r.queueInRequest();
    }},
    {"a buffer for a complete request", EBUSY, [](Rig& r) {
        r.queueInRequest();
        r.submit();
        // Stream-off finishes the request, but it takes no new buffer until it is reinitialised.
        r.client.streamOff(kIn);
        return r.queueInRequest();
    }},
    {"a buffer again once its request let go", 0, [](Rig& r) {
        r.queueInRequest();
        // The request was never submitted. Reinitialising it lets go of buffer 0, which can then
        // be queued again.
        r.reinitialise();
        return r.queueInRequest();
    }},

    {"dequeueing unstreamed", EINVAL, [](Rig& r) { return r.dequeue(); }},
    {"dequeueing nothing", EAGAIN, [](Rig& r) { r.client.streamOn(kIn); return r.dequeue(); }},
    {"dequeueing past the last", EPIPE, [](Rig& r) {
        // Streams, drains and waits until the client has taken the LAST buffer; the dequeue after
        // it gets EPIPE.
        r.client.start();
        r.client.sendStop();
        r.client.pumpUntil([&] { return r.client.endsOfStream == 1; });
        r.buffer.type = kOut;
        return r.dequeue();
    }},
    {"streaming without buffers", EINVAL, [](Rig& r) { return r.client.streamOn(kOut); }},

    {"a new size with buffers", EBUSY, [](Rig& r) { return r.client.setFormat(kIn, V4L2_PIX_FMT_NV12, 640, 480); }},
    {"a new format with buffers", EBUSY, [](Rig& r) {
        // Same size but another pixel format, to show that either change alone is refused while
        // buffers exist.
        return r.client.setFormat(kIn, V4L2_PIX_FMT_P010, kWidth, kHeight);
    }},
    {"colour with buffers", 0, [](Rig& r) { return r.client.setFormat(kIn, V4L2_PIX_FMT_NV12, kWidth, kHeight, {1}); }},
    {"colour while streaming", EBUSY, [](Rig& r) {
        // The previous case passes with the same arguments, so streaming alone accounts for this
        // refusal.
        r.client.streamOn(kIn);
        return r.client.setFormat(kIn, V4L2_PIX_FMT_NV12, kWidth, kHeight, {1});
    }},

    {"an unknown control", EINVAL, [](Rig& r) { return r.client.setControl(0, 0); }},
    {"a read-only control", EACCES, [](Rig& r) { return r.client.setControl(V4L2_CID_MIN_BUFFERS_FOR_CAPTURE, 8); }},
    {"beyond a menu", ERANGE, [](Rig& r) { return r.client.setControl(V4L2_CID_MPEG_VIDEO_BITRATE_MODE, 3); }},
    {"a gap in a menu", EINVAL, [](Rig& r) { return r.client.setControl(V4L2_CID_MPEG_VIDEO_H264_PROFILE, 3); }},
    {"controls for a queued request", EBUSY, [](Rig& r) {
        r.queueInRequest();
        r.submit();
        return r.client.setControls({{V4L2_CID_HFLIP, 1}}, r.request);
    }},

    {"a request without a buffer", ENOENT, [](Rig& r) { return r.submit(); }},
    {"a request twice", EBUSY, [](Rig& r) { r.queueInRequest(); r.submit(); return r.submit(); }},
    {"reusing a queued request", EBUSY, [](Rig& r) { r.queueInRequest(); r.submit(); return r.reinitialise(); }},
    {"reusing it after stream-off", 0, [](Rig& r) {
        r.queueInRequest();
        r.submit();
        // Without the stream-off the request is still queued and the answer is EBUSY, as in the
        // case before.
        r.client.streamOff(kIn);
        return r.reinitialise();
    }},

    {"no event", ENOENT, [](Rig& r) { v4l2_event event; return r.client.call(VIDIOC_DQEVENT, &event); }},
    {"STOP during a drain", EBUSY, [](Rig& r) { r.client.streamOn(kIn); r.client.sendStop(); return r.client.sendStop(); }},
    {"an unknown ioctl", ENOTTY, [](Rig& r) { return r.client.call(VIDIOC_LOG_STATUS, nullptr); }},
    {"no argument", EFAULT, [](Rig& r) { return r.client.call(VIDIOC_G_FMT, nullptr); }},
};
// clang-format on

TEST(Refusals, AnswerTheKernelsErrno) {
    const emulator::Scope device;
    for (const Case& each : kCases) {
        // Built anew for each case, because an attempt spoils the buffer, the queue or the
        // request.
        Rig rig;
        EXPECT_EQ(each.attempt(rig), each.error) << each.name;
    }
}

TEST(Refusals, IntegersAreClampedAndAFailedBatchAppliesNothing) {
    const emulator::Scope device;
    const V4l2Client client(kZdrvEncoderNode);
    // INT32_MAX comes down to 220,000,000 and a rotation of 100 becomes 90, and neither counts as
    // an error.
    EXPECT_EQ(client.setControls({{V4L2_CID_MPEG_VIDEO_BITRATE, INT32_MAX}, {V4L2_CID_ROTATE, 100}}), 0);
    // The rotation of 180 is valid and stands first, but the menu value 9 refuses the batch as a
    // whole, so 90 remains.
    EXPECT_EQ(client.setControls({{V4L2_CID_ROTATE, 180}, {V4L2_CID_MPEG_VIDEO_BITRATE_MODE, 9}}), ERANGE);
    EXPECT_EQ(client.control(V4L2_CID_MPEG_VIDEO_BITRATE), 220'000'000);
    EXPECT_EQ(client.control(V4L2_CID_ROTATE), 90);
}

TEST(Refusals, ARefusedBatchNamesTheEntryOnlyWhenTheDriverRefusedItsValue) {
    const emulator::Scope device;
    const V4l2Client client(kZdrvEncoderNode);
    uint32_t failed = 0;
    // The common checks of a batch name none.
    EXPECT_EQ(client.setControls({{V4L2_CID_ROTATE, 180}, {V4L2_CID_MPEG_VIDEO_BITRATE_MODE, 9}}, -1, &failed), ERANGE);
    // An index equal to the size of the batch points at no entry: two entries, so 2.
    EXPECT_EQ(failed, 2u);
    // This fault hits one control instead of the whole call, so it counts as a refusal by the
    // driver and entry 1 is named.
    emulator::inject({.control = V4L2_CID_MPEG_VIDEO_BITRATE, .error = ERANGE});
    const std::vector<emulator::Control> batch{{V4L2_CID_ROTATE, 180}, {V4L2_CID_MPEG_VIDEO_BITRATE, 1}};
    EXPECT_EQ(client.setControls(batch, -1, &failed), ERANGE);
    EXPECT_EQ(failed, 1u);
    // This one hits the call itself, so again no entry is to blame and the index is 2.
    emulator::inject({.request = VIDIOC_S_EXT_CTRLS, .error = EIO});
    EXPECT_EQ(client.setControls({{V4L2_CID_ROTATE, 180}, {V4L2_CID_HFLIP, 1}}, -1, &failed), EIO);
    EXPECT_EQ(failed, 2u);
    // Three batches began with a rotation of 180 and none applied it, not even the one refused at
    // its second entry.
    EXPECT_EQ(client.control(V4L2_CID_ROTATE), 0);
}

TEST(Refusals, AFormatOutsideTheOfferIsAdjustedNotRefused) {
    const emulator::Scope device;
    struct Row {
        const char* node;
        uint32_t type;
        uint32_t asked[3];  // format, width, height
        uint32_t given[3];
    };
    // An encoder's output takes its size from the input, whatever is asked.
    const Row rows[] = {
        {kZdrvEncoderNode, kIn, {V4L2_PIX_FMT_YUYV, 321, 100}, {V4L2_PIX_FMT_NV12, 322, 128}},
        {kZdrvEncoderNode, kOut, {V4L2_PIX_FMT_VP9, 640, 480}, {V4L2_PIX_FMT_H264, kWidth, kHeight}},
        {kZdrvDecoderNode, kIn, {V4L2_PIX_FMT_MPEG2, 15, 8193}, {V4L2_PIX_FMT_H264, 16, 8192}},
        {kZdrvDecoderNode, kOut, {V4L2_PIX_FMT_RGBA32, kWidth, kHeight}, {V4L2_PIX_FMT_NV12, kWidth, kHeight}},
    };
    for (const Row& row : rows) {
        const V4l2Client client(row.node);
        // Asking for too much still succeeds, so a client has to read the format back to learn
        // what it got.
        EXPECT_EQ(client.setFormat(row.type, row.asked[0], row.asked[1], row.asked[2]), 0);
        const v4l2_pix_format_mplane given = client.format(row.type);
        EXPECT_EQ(given.pixelformat, row.given[0]) << row.node << " type " << row.type;
        EXPECT_EQ(given.width, row.given[1]) << row.node << " type " << row.type;
        EXPECT_EQ(given.height, row.given[2]) << row.node << " type " << row.type;
    }
}

TEST(Refusals, AQueueGrantsNoMoreThanItsLimitAndRefusesTheIndicesBeyond) {
    const emulator::Scope device;
    // Set before the Rig, whose constructor already asks for buffers.
    emulator::limitBuffers(32);
    Rig rig;
    // Called directly because the number granted is written back into count: 64 were asked for and
    // 32 are given.
    v4l2_requestbuffers request{.count = 64, .type = kIn, .memory = V4L2_MEMORY_DMABUF};
    ASSERT_EQ(rig.client.call(VIDIOC_REQBUFS, &request), 0);
    EXPECT_EQ(request.count, 32u);
    // Index 32 is the first beyond the grant and 31 the last within it.
    rig.buffer.index = 32;
    EXPECT_EQ(rig.queue(), EINVAL);
    rig.buffer.index = 31;
    EXPECT_EQ(rig.queue(), 0);
}

}  // namespace
}  // namespace kv2::test
