#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "KV2Buffer.h"
#include "KV2BufferPools.h"
#include "Mutex.h"

namespace kv2 {

/// Where a component's output buffers come from: a decoder's graphic pool or an encoder's linear pool, and ahead of
/// either the outputs that came back with nothing for the host. The component owns it and any thread may call it.
/// No lock of its own is held while a pool is asked for a buffer, which may take a while.
class OutputPools {
public:
    /// What every buffer that the device touches is used for, and all that a metadata buffer is.
    static constexpr uint64_t kDeviceUsage =
        BufferUsage::Uncached | BufferUsage::VideoDecoder | BufferUsage::VideoEncoder;

    static uint64_t GraphicUsage(bool secure);
    static uint64_t LinearUsage(bool secure);

    /// Null while there is none.
    std::shared_ptr<KV2GraphicBufferPool> graphicPool() const;
    std::shared_ptr<KV2LinearBufferPool> linearPool() const;

    /// Each replaces the pool and lets go of the recycled outputs. The next allocation may use the pool at once, so
    /// a running component sets it up first.
    std::shared_ptr<KV2GraphicBufferPool> setGraphicPool(std::unique_ptr<KV2GraphicBufferPool> pool);
    void setLinearPool(std::unique_ptr<KV2LinearBufferPool> pool);

    /// Frees the frames that the graphic pool, if any, keeps ready.
    void flushGraphicPool() const;

    /// Strips the buffer of its infos and items, and keeps it for the next allocation.
    void recycleOutputBuffer(std::shared_ptr<KV2Buffer> buffer);
    /// The oldest, or null.
    std::shared_ptr<KV2Buffer> popRecycledOutputBuffer();
    void clearRecycledOutputs();

private:
    // A pool's lock is taken ahead of the recycled outputs' lock. Replacing a pool clears them under its lock, so
    // whoever is given the new pool no longer finds the outputs that were recycled from the old one.
    mutable Mutex mGraphicPoolLock;
    std::shared_ptr<KV2GraphicBufferPool> mGraphicPool GUARDED_BY(mGraphicPoolLock);
    mutable Mutex mLinearPoolLock;
    std::shared_ptr<KV2LinearBufferPool> mLinearPool GUARDED_BY(mLinearPoolLock);
    Mutex mRecycledLock;
    std::deque<std::shared_ptr<KV2Buffer>> mRecycled GUARDED_BY(mRecycledLock);
};

/// What an encoder's bitstream buffers have on top of the driver's size under Dolby Vision, for the frame's RPU.
inline constexpr uint32_t kDolbyVisionRpuRoom = 43008;

}  // namespace kv2
