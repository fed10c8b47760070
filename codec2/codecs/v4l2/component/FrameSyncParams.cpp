/*
 * Keeps lists of parameters by frame index in one map under one lock, from the input that brings
 * them to the output that carries them back. A store adds to the frame's list, and an append takes
 * the whole list out of the map and gives it to the output, so a parameter is delivered at most
 * once. A frame without an output must be removed, or its list stays until the map is cleared.
 */
#include "FrameSyncParams.h"

#include <cinttypes>

namespace kv2 {

KV2Status FrameSyncParams::storeFrameSyncParam(uint64_t frameIndex, std::unique_ptr<C2Param> param) {
    if (!param) return KV2_FAIL(mLog, KV2_BAD_VALUE, "NULL frame-sync param for frame %" PRIu64, frameIndex);
    const MutexLock lock(mLock);
    mParams[frameIndex].push_back(std::move(param));
    KV2_LOGD(mLog, "Stored client-set frame-sync param for frameId %" PRIu64, frameIndex);
    return KV2_OK;
}

KV2Status FrameSyncParams::appendFrameSyncParams(const std::shared_ptr<KV2Buffer>& output) {
    if (!output) return KV2_FAIL(mLog, KV2_BAD_VALUE, "Invalid buffer for appending frame-sync params");
    const uint64_t frame = output->inputIndex();
    if (frame == KV2Buffer::kNoIndex) {
        KV2_LOGD(mLog, "Invalid frame number %" PRIu64 ", not appending frame-sync params", frame);
        return KV2_BAD_VALUE;
    }
    // An empty output leaves the list in the map, where a later output of the same frame can still
    // take it.
    if (output->has(BufferFlag::Empty)) {
        KV2_LOGD(mLog, "Empty output buffer for frame %" PRIu64 ", not appending frame-sync params", frame);
        return KV2_OK;
    }

    const MutexLock lock(mLock);
    auto entry = mParams.extract(frame);
    if (!entry) {
        KV2_LOGD(mLog, "No frame-sync params available for frame %" PRIu64, frame);
        return KV2_OK;
    }
    for (std::unique_ptr<C2Param>& param : entry.mapped()) {
        KV2_LOGD(mLog, "Append frame-sync param for frameId %" PRIu64, frame);
        output->addInfo(std::move(param), true);
    }
    return KV2_OK;
}

void FrameSyncParams::remove(uint64_t frameIndex) {
    const MutexLock lock(mLock);
    mParams.erase(frameIndex);
}

void FrameSyncParams::clear() {
    const MutexLock lock(mLock);
    mParams.clear();
}

}  // namespace kv2
