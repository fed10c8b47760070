// Buffers in the form in which the driver queues them.
#pragma once

#include <linux/videodev2.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "KV2Buffer.h"
#include "PortRecords.h"

namespace kv2 {

inline v4l2_buffer describeSlot(v4l2::PortType port, int index) {
    v4l2_buffer buffer{};
    buffer.index = static_cast<uint32_t>(index);
    buffer.type = raw(port);
    buffer.memory = V4L2_MEMORY_DMABUF;
    buffer.request_fd = -1;
    return buffer;
}

inline v4l2_buffer describeMetaBuffer(v4l2::PortType port, int index, const KV2Buffer::Linear& block) {
    v4l2_buffer buffer = describeSlot(port, index);
    buffer.m.fd = block.fd();
    buffer.length = block.capacity();
    return buffer;
}

/// A frame or a bitstream, all of it in the first plane. It points into itself, so it stays where it was made.
struct FrameDescription {
    FrameDescription(const KV2PortProps& port, int index, const KV2Buffer& frame)
        : buffer(describeSlot(port.type, index)) {
        const KV2Buffer::Block* block = frame.linear();
        if (block == nullptr) block = frame.graphic();
        plane().m.fd = block->fd();
        plane().length = block->capacity();
        buffer.m.planes = planes.data();
        buffer.length = std::min<uint32_t>(port.numPlanes, VIDEO_MAX_PLANES);
    }
    FrameDescription(const FrameDescription&) = delete;
    FrameDescription& operator=(const FrameDescription&) = delete;

    v4l2_plane& plane() { return planes.front(); }

    v4l2_buffer buffer;
    std::array<v4l2_plane, VIDEO_MAX_PLANES> planes{};
};

}  // namespace kv2
