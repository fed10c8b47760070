#include <linux/media.h>
#include <poll.h>

#include <cstring>
#include <deque>
#include <stdexcept>
#include <vector>

#include "Benchmarks.h"
#include "V4l2Client.h"

namespace kv2::bench {
namespace {

using test::kIn;
using test::kInMeta;
using test::kOut;
using test::kOutMeta;

constexpr int kStallMs = 10'000;

void require(bool succeeded) {
    if (!succeeded) throw std::runtime_error("the device failed the bare client");
}

/// A metadata buffer that holds a buffer tag alone.
struct TagMetadata {
    v4l2::MetaBufferHeader header{1, sizeof(TagMetadata), v4l2::kMetadataVersion};
    v4l2::MetaPayloadHeader entry{v4l2::METADATA_BUFFER_TAG, sizeof(tag), v4l2::kMetadataVersion,
                                  sizeof(header) + sizeof(entry)};
    uint64_t tag = 0;
};

/// A frame and its metadata buffer, as the ioctls describe them.
struct BufferPair {
    BufferPair(uint32_t type, uint32_t metaType)
        : frame{.type = type, .memory = V4L2_MEMORY_DMABUF, .m = {.planes = &plane}, .length = 1},
          meta{.type = metaType, .memory = V4L2_MEMORY_DMABUF} {}
    BufferPair(const BufferPair&) = delete;

    v4l2_plane plane{};
    v4l2_buffer frame;
    v4l2_buffer meta;
};

/// Makes, for each frame, the ioctls that the plug-in makes: no event, no lock, no allocation, no thread of its own.
class BareClient {
public:
    explicit BareClient(const Workload& workload)
        : mWorkload(workload), mDevice(workload.decodes() ? kZdrvDecoderNode : kZdrvEncoderNode) {
        const auto [width, height] = workload.size;
        require(mDevice.setFormat(kIn, workload.decodes() ? V4L2_PIX_FMT_H264 : V4L2_PIX_FMT_NV12, width, height) == 0);
        mDevice.useRequests = !workload.decodes();
        mDevice.start();
        // One frame takes the device through its source change or its header, and leaves the outputs queued.
        mDevice.feed({.bytes = {0}, .tag = ++mTag});
        mDevice.pumpUntil([this] { return !mDevice.returnedInputs.empty() && hasFirstOutput(); });

        for (uint32_t index = 0; index < workload.framesInFlight; ++index) {
            mSlots.emplace_back(mDevice);
            mFree.push_back(index);
        }
    }

    void run(uint64_t frames) {
        for (uint64_t queued = 0, done = 0; done < frames || mFree.size() < mSlots.size();) {
            for (; queued < frames && queued - done < mSlots.size() && !mFree.empty(); ++queued) queueInput();
            const int ready = mDevice.poll(kStallMs);
            require((ready & (POLLIN | POLLOUT)) != 0);
            if (ready & POLLIN) done += cycleOutputs();
            if (ready & POLLOUT) takeInputs();
        }
    }

private:
    struct Slot {
        explicit Slot(test::V4l2Client& device)
            : frame(device.bufferSize(kIn)),
              meta(device.bufferSize(kInMeta)),
              request(device.useRequests ? device.allocateRequest() : -1) {}

        test::DmaBuffer frame;
        test::DmaBuffer meta;
        int request;
    };

    bool hasFirstOutput() const { return !mDevice.outputs.empty() && mDevice.outputs.back().tag == mTag; }

    void queueInput() {
        BufferPair input(kIn, kInMeta);
        input.frame.index = input.meta.index = mFree.back();
        mFree.pop_back();
        const Slot& slot = mSlots[input.frame.index];

        const TagMetadata metadata{.tag = ++mTag};
        std::memcpy(slot.meta.bytes().data(), &metadata, sizeof(metadata));
        input.meta.m.fd = slot.meta.fd();
        input.meta.length = static_cast<uint32_t>(slot.meta.bytes().size());
        input.meta.bytesused = sizeof(metadata);
        input.plane.m.fd = slot.frame.fd();
        input.plane.length = static_cast<uint32_t>(slot.frame.bytes().size());
        input.plane.bytesused = mWorkload.decodes() ? mWorkload.packetSize() : input.plane.length;
        if (mDevice.useRequests) {
            input.frame.flags = V4L2_BUF_FLAG_REQUEST_FD;
            input.frame.request_fd = slot.request;
        }
        queue(input);
        if (mDevice.useRequests) require(test::ioctlError(slot.request, MEDIA_REQUEST_IOC_QUEUE) == 0);
    }

    void takeInputs() {
        for (BufferPair input(kIn, kInMeta); dequeue(input);) {
            if (mDevice.useRequests) require(test::ioctlError(input.frame.request_fd, MEDIA_REQUEST_IOC_REINIT) == 0);
            mFree.push_back(input.frame.index);
        }
    }

    uint64_t cycleOutputs() {
        uint64_t count = 0;
        for (BufferPair output(kOut, kOutMeta); dequeue(output); ++count) {
            output.frame.flags = output.meta.flags = 0;
            queue(output);
        }
        return count;
    }

    void queue(BufferPair& pair) {
        require(mDevice.call(VIDIOC_QBUF, &pair.meta) == 0 && mDevice.call(VIDIOC_QBUF, &pair.frame) == 0);
    }

    bool dequeue(BufferPair& pair) {
        if (mDevice.call(VIDIOC_DQBUF, &pair.frame) != 0) return false;
        require(mDevice.call(VIDIOC_DQBUF, &pair.meta) == 0);
        return true;
    }

    const Workload mWorkload;
    test::V4l2Client mDevice;
    std::deque<Slot> mSlots;
    std::vector<uint32_t> mFree;
    uint64_t mTag = 0;
};

}  // namespace

void measureFloor(benchmark::State& state, const Workload& workload) {
    BareClient client(workload);
    client.run(warmUpFor(state));
    const uint64_t callsBefore = deviceCalls();
    while (state.KeepRunningBatch(state.max_iterations)) client.run(state.max_iterations);
    state.counters["device_calls"] = perFrame(deviceCalls() - callsBefore);
}

}  // namespace kv2::bench
