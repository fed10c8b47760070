#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>

#include "KV2Buffer.h"
#include "KV2BufferPools.h"
#include "KV2Log.h"
#include "Mutex.h"

namespace kv2 {

/// Has the graphic pool hold the frames that the driver still predicts from, so that none is overwritten. The
/// component owns it; the poll thread tracks, and whoever takes the output side down releases.
class ReferenceTracker {
public:
    static constexpr uint32_t kMaxReorderCount = 9;

    explicit ReferenceTracker(const Logger& log) : mLog(log) {}

    /// Follows the reference list that came with `output`, if any. Returns whether the pool now holds `output`.
    bool track(const std::shared_ptr<KV2Buffer>& output, KV2GraphicBufferPool& pool);
    void releaseAll(KV2GraphicBufferPool& pool);

    /// 0 until the driver reports one.
    uint32_t maxReorderCount() const;

private:
    bool hold(const std::shared_ptr<KV2Buffer>& output, std::span<const uint64_t> listed, KV2GraphicBufferPool& pool)
        REQUIRES(mLock);
    void letGo(uint64_t uid, KV2GraphicBufferPool& pool) REQUIRES(mLock);

    const Logger mLog;
    mutable Mutex mLock;
    uint32_t mMaxReorderCount GUARDED_BY(mLock) = 0;
    /// By unique id: through how many lists that lack it a frame stays held. Lists come in decoding order and
    /// outputs in display order, so with reordering a list is ahead of the output that carries it.
    std::unordered_map<uint64_t, uint32_t> mRemainingHolds GUARDED_BY(mLock);
};

}  // namespace kv2
