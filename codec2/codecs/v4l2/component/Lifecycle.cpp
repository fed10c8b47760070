// What the decoder's and the encoder's start and stop have in common.
#include "KV2V4l2Codec.h"
#include "KV2VendorParams.h"

namespace kv2 {

KV2Status KV2V4l2Codec::requestMetaMemory(const char* side, std::unique_ptr<KV2LinearBufferPool>& memory) {
    if (mPoolProvider) memory = mPoolProvider->requestLinearPool(BufferPoolProvider::kLinearPoolId);
    if (!memory) return KV2_FAIL(mSessionLog, KV2_ERROR, "Failed to create %s-metadata linear pool !", side);
    return KV2_OK;
}

KV2Status KV2V4l2Codec::requirePoolProvider() const {
    return mPoolProvider ? KV2_OK : KV2_FAIL(mSessionLog, KV2_NO_INIT, "No Provider to request buffer-pools !");
}

KV2Status KV2V4l2Codec::enableMetadata(std::span<const KV2V4l2Driver::KV2MetaConfig> own) {
    mConfig.enableMetadata(own);
    mConfig.subscribe(C2VideoBufferTagInfo::input::kIndex);
    mDriver->enableMetaDataInfos(mConfig.metaConfigs());
    if (!mDriver->isBufferTagEnabled()) return KV2_FAIL(mSessionLog, KV2_ERROR, "Failed to enable buffer tags");
    return KV2_OK;
}

void KV2V4l2Codec::recordOutputSize(const KV2PortProps& output) {
    mConfig.update([&output](ConfigurationState& state) {
        state.mOutputWidth = output.width;
        state.mOutputHeight = output.height;
        state.mPriorityForBufferCount = state.mPriority;
    });
}

KV2Status KV2V4l2Codec::stopSession(const std::array<v4l2::PortType, 4>& order) {
    mStopped = true;
    stopEventQueue();
    const KV2Status status = mPorts.tearDown(order);

    // Only now, since the poll thread adds to these until the queues are off.
    dropIdleOutputs();
    mDVUtils.removeAllRPUmetadata();
    mFrameSyncParams.clear();
    // The next session may stand on another base codec, which its configuration sets up anew.
    mDVUtils.forgetProfileLevel();
    return status;
}

void KV2V4l2Codec::dropIdleOutputs() {
    mUnpairedOutputMeta = {};
    mOutputPools.clearRecycledOutputs();
    if (const auto pool = mOutputPools.graphicPool()) {
        mReferences.releaseAll(*pool);
        pool->flush();
    }
}

}  // namespace kv2
