#include "ReferenceTracker.h"

#include <algorithm>
#include <cinttypes>

#include "KV2VendorParams.h"

namespace kv2 {
namespace {

bool contains(std::span<const uint64_t> uids, uint64_t uid) {
    return std::ranges::find(uids, uid) != uids.end();
}

}  // namespace

bool ReferenceTracker::track(const std::shared_ptr<KV2Buffer>& output, KV2GraphicBufferPool& pool) {
    const MutexLock lock(mLock);
    for (const std::shared_ptr<C2Info>& info : output->infos()) {
        if (const auto* reorder = C2VideoMaxNumReorderFramesInfo::output::FromKey(info.get())) {
            mMaxReorderCount = std::min(reorder->value, kMaxReorderCount);
            KV2_LOGD(mLog, "Set max reorder count %u before dropping reference", mMaxReorderCount);
        } else if (const auto* list = C2VideoDpbTagListInfo::output::FromKey(info.get())) {
            const std::span listed(list->refList.data(), std::min<size_t>(list->count, list->refList.size()));
            const bool held = hold(output, listed, pool);
            for (const uint64_t uid : pool.heldReferences()) {
                if (!contains(listed, uid)) letGo(uid, pool);
            }
            return held;
        }
    }
    return false;
}

bool ReferenceTracker::hold(const std::shared_ptr<KV2Buffer>& output, std::span<const uint64_t> listed,
                            KV2GraphicBufferPool& pool) {
    const bool reorders = mMaxReorderCount > 0;
    if (reorders) {
        for (const uint64_t uid : listed) mRemainingHolds.try_emplace(uid, mMaxReorderCount);
    }
    const uint64_t uid = output->uid();
    const bool isReference = reorders ? mRemainingHolds.contains(uid) : contains(listed, uid);
    if (!isReference) return false;
    KV2_LOGD(mLog, "hold new reference buffer with uid = 0x%" PRIx64, uid);
    pool.holdReference(uid, output);
    return true;
}

void ReferenceTracker::letGo(uint64_t uid, KV2GraphicBufferPool& pool) {
    if (mMaxReorderCount == 0) {
        KV2_LOGD(mLog, "drop previous reference buffer with uid = 0x%" PRIx64, uid);
        pool.releaseReference(uid);
        return;
    }
    const auto entry = mRemainingHolds.find(uid);
    if (entry == mRemainingHolds.end()) {
        KV2_LOGE(mLog, "This should not happen! Reference buffer should have be cached before releasing!");
    } else if (entry->second == 0) {
        KV2_LOGD(mLog, "drop previous reference buffer uid = 0x%" PRIx64, uid);
        mRemainingHolds.erase(entry);
        pool.releaseReference(uid);
    } else {
        KV2_LOGD(mLog, "decrease ref count for uid = 0x%" PRIx64 ", count=%u", uid, entry->second);
        --entry->second;
    }
}

void ReferenceTracker::releaseAll(KV2GraphicBufferPool& pool) {
    const MutexLock lock(mLock);
    mRemainingHolds.clear();
    for (const uint64_t uid : pool.heldReferences()) pool.releaseReference(uid);
}

uint32_t ReferenceTracker::maxReorderCount() const {
    const MutexLock lock(mLock);
    return mMaxReorderCount;
}

}  // namespace kv2
