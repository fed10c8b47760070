// What the decoder's and the encoder's start and stop have in common.
#include <algorithm>

#include "KV2Utils.h"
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
    const std::vector<KV2V4l2Driver::KV2MetaConfig> configs = mConfig.metaConfigs();
    mDriver->enableMetaDataInfos(configs);
    if (!mDriver->isBufferTagEnabled()) return KV2_FAIL(mSessionLog, KV2_ERROR, "Failed to enable buffer tags");
    return requireMetadataOfModes(configs);
}

KV2Status KV2V4l2Codec::requireMetadataOfModes(std::span<const KV2V4l2Driver::KV2MetaConfig> configs) {
    using v4l2::ExtradataTypes;
    const auto lastAsked = std::ranges::find(configs.rbegin(), configs.rend(), ExtradataTypes::OutBufFenceInfo,
                                             &KV2V4l2Driver::KV2MetaConfig::type);
    const bool fencesAskedFor = lastAsked != configs.rend() && (lastAsked->value & v4l2::kMetaOn) != 0;
    if (fencesAskedFor && mDriver->isMetadataRefused(ExtradataTypes::OutBufFenceInfo)) {
        return KV2_FAIL(mSessionLog, KV2_ERROR, "Failed to enable output fences");
    }

    // Only the picture type tells which slice ends a picture, and which fenced picture is not to be shown: without
    // it every slice would be dropped, and a picture never written would reach the host as shown.
    const bool slices = mDriver->isSliceDecodeEnabled();
    const bool fences = mDriver->isOutBufFenceEnabled();
    if (!(slices || fences) || !mDriver->isMetadataRefused(ExtradataTypes::PictureTypeInfo)) return KV2_OK;
    const char* needs = !fences  ? "slice decoding needs"
                        : slices ? "slice decoding and output fences need"
                                 : "output fences need";
    return KV2_FAIL(mSessionLog, KV2_ERROR, "Failed to enable metadata: %s the picture type", needs);
}

KV2Status KV2V4l2Codec::requireOutputGrant() {
    const uint32_t minimum = mDriver->getPortPropsCached(v4l2::PortType::OUT).minBuffers;
    size_t granted = 0;
    mOutputList->withDepth([&granted](size_t, size_t count) { granted = count; });
    if (granted >= minimum) return KV2_OK;
    return KV2_FAIL(mSessionLog, KV2_NO_MEMORY,
                    "The device granted %zu output buffers, fewer than the %u that it needs", granted, minimum);
}

KV2V4l2Codec::OutputWant KV2V4l2Codec::wantOutputBuffers(uint32_t count) {
    OutputWant want;
    // The device refuses any index beyond its grant, so a want beyond it would never be met.
    mOutputList->withDepth([&](size_t depth, size_t granted) {
        const uint32_t wanted = std::min(count, saturate<uint32_t>(granted));
        want.queued = saturate<uint32_t>(depth);
        want.deficit = wanted - std::min(wanted, want.queued);
        *mOutputDeficit = want.deficit;
    });
    return want;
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
