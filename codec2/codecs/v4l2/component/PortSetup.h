#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "KV2BufferPools.h"
#include "KV2Log.h"
#include "KV2V4l2Driver.h"
#include "MetaBufferPool.h"

namespace kv2 {

/// The steps that bring the driver's four queues up and down, each with its error line. It has no state: the
/// component calls it on whichever thread starts, stops or reconfigures the session.
class PortSetup {
public:
    using PortType = v4l2::PortType;

    /// The indices of every queue, and so of the component's buffer lists.
    static constexpr int kQueueSize = kZdrvMaxBuffers;

    PortSetup(KV2V4l2Driver& driver, const Logger& log) : mDriver(driver), mLog(log) {}

    /// Of a frame queue, as the device has it now. It logs nothing of its own.
    KV2Status readFormat(PortType port, KV2V4l2Driver::KV2PortProps& props) const;
    KV2Status readMinimum(PortType port, uint32_t& count) const;
    KV2Status recordMinimum(PortType port, uint32_t count) const;
    /// Rounded up to whole pages.
    KV2Status readMetaSize(PortType port, uint32_t& size) const;

    KV2Status requestBuffers(PortType port) const;
    /// Requests the buffers of a frame queue and records the driver's `minimum` for it.
    KV2Status requestBuffers(PortType port, uint32_t minimum) const;
    KV2Status streamOn(PortType port) const;

    /// Streams all of `ports` off, then frees their buffers. Every step runs; KV2_ERROR if any failed.
    KV2Status tearDown(std::span<const PortType> ports) const;

    static KV2Status InstallMetaPool(MetaBufferPool& metaPool, std::unique_ptr<KV2LinearBufferPool> memory,
                                     uint32_t bufferSize);

private:
    KV2V4l2Driver& mDriver;
    const Logger mLog;
};

}  // namespace kv2
