#include "OutputPools.h"

#include <utility>

#include "TargetSpec.h"

namespace kv2 {

static_assert(OutputPools::kDeviceUsage == 0x20410000);

uint64_t OutputPools::GraphicUsage(bool secure) {
    constexpr uint64_t kShown = kDeviceUsage | BufferUsage::DecodedFrame | BufferUsage::Texture | BufferUsage::Composer;
    static_assert(kShown == 0x10000020410300);
    return secure ? kShown | BufferUsage::Protected : kShown;
}

uint64_t OutputPools::LinearUsage(bool secure) {
    if (!secure) return kDeviceUsage | BufferUsage::CpuRead;
    const bool hasCarveout = isTargetFeatureEnabled("hw_protected_carveout");
    return kDeviceUsage | (hasCarveout ? BufferUsage::ProtectedCarveout : BufferUsage::Protected);
}

std::shared_ptr<KV2GraphicBufferPool> OutputPools::graphicPool() const {
    const MutexLock lock(mGraphicPoolLock);
    return mGraphicPool;
}

std::shared_ptr<KV2LinearBufferPool> OutputPools::linearPool() const {
    const MutexLock lock(mLinearPoolLock);
    return mLinearPool;
}

std::shared_ptr<KV2GraphicBufferPool> OutputPools::setGraphicPool(std::unique_ptr<KV2GraphicBufferPool> pool) {
    const MutexLock lock(mGraphicPoolLock);
    mGraphicPool = std::move(pool);
    clearRecycledOutputs();
    return mGraphicPool;
}

void OutputPools::setLinearPool(std::unique_ptr<KV2LinearBufferPool> pool) {
    const MutexLock lock(mLinearPoolLock);
    mLinearPool = std::move(pool);
    clearRecycledOutputs();
}

void OutputPools::flushGraphicPool() const {
    if (const auto pool = graphicPool()) pool->flush();
}

void OutputPools::recycleOutputBuffer(std::shared_ptr<KV2Buffer> buffer) {
    if (!buffer) return;
    buffer->items().clear();
    buffer->clearInfos();
    const MutexLock lock(mRecycledLock);
    mRecycled.push_back(std::move(buffer));
}

std::shared_ptr<KV2Buffer> OutputPools::popRecycledOutputBuffer() {
    const MutexLock lock(mRecycledLock);
    if (mRecycled.empty()) return nullptr;
    std::shared_ptr<KV2Buffer> buffer = std::move(mRecycled.front());
    mRecycled.pop_front();
    return buffer;
}

void OutputPools::clearRecycledOutputs() {
    const MutexLock lock(mRecycledLock);
    mRecycled.clear();
}

}  // namespace kv2
