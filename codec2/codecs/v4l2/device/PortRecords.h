#pragma once

#include <cstdint>

#include "C2Structs.h"
#include "KV2V4l2Types.h"
#include "Mutex.h"

namespace kv2 {

/// What is known about the input or the output queue.
struct KV2PortProps {
    static constexpr uint32_t kDefaultSize = 128;

    v4l2::PortType type = v4l2::PortType::IN;
    uint32_t width = kDefaultSize;
    uint32_t height = kDefaultSize;
    // The driver object only carries these two along.
    uint32_t stride = kDefaultSize;
    uint32_t scanline = kDefaultSize;
    uint32_t cropWidth = kDefaultSize;
    uint32_t cropHeight = kDefaultSize;
    uint32_t cropLeft = 0;
    uint32_t cropTop = 0;
    bool isCompressed = true;
    uint32_t fourcc = V4L2_PIX_FMT_H264;
    uint32_t minBuffers = 0;
    uint32_t actualBuffers = 0;  ///< how many the component uses
    uint32_t maxBuffers = 0;     ///< how many the device granted at the last request
    uint32_t numPlanes = 1;
    uint32_t bufferSize = 0;  ///< of the first plane
    uint32_t metaSize = 0;
    v4l2::ColorAspects::Primaries primaries{};
    v4l2::ColorAspects::Transfer transfer{};
    v4l2::ColorAspects::Matrix matrix{};
    v4l2::ColorAspects::Range range{};

    C2Rect crop() const { return {cropWidth, cropHeight, cropLeft, cropTop}; }
    void setCrop(const C2Rect& rect) {
        cropWidth = rect.width;
        cropHeight = rect.height;
        cropLeft = rect.left;
        cropTop = rect.top;
    }
};

/// A driver's two port records, for any thread. PortType::OUT means the output's, any other type the input's.
class PortRecords {
public:
    KV2PortProps get(v4l2::PortType port) const {
        const MutexLock lock(mLock);
        return port == v4l2::PortType::OUT ? mOutputPortProps : mInputPortProps;
    }

    /// Lets `change` edit a record, and returns what it made of it.
    template <class Change>
    KV2PortProps update(v4l2::PortType port, const Change& change) {
        const MutexLock lock(mLock);
        KV2PortProps& record = port == v4l2::PortType::OUT ? mOutputPortProps : mInputPortProps;
        change(record);
        return record;
    }

    void set(v4l2::PortType port, const KV2PortProps& props) {
        update(port, [&props](KV2PortProps& record) { record = props; });
    }

private:
    mutable Mutex mLock;
    KV2PortProps mInputPortProps GUARDED_BY(mLock){.type = v4l2::PortType::IN};
    KV2PortProps mOutputPortProps GUARDED_BY(mLock){.type = v4l2::PortType::OUT};
};

}  // namespace kv2
