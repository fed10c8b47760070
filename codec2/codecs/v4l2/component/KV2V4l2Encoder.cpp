#include "KV2V4l2Encoder.h"

#include <algorithm>
#include <cinttypes>
#include <limits>
#include <vector>

#include "Exceptions.h"
#include "KV2Utils.h"
#include "KV2VendorParams.h"
#include "MediaTypes.h"

namespace kv2 {

using State = ConfigurationState;
using v4l2::PortType;

KV2V4l2Encoder::KV2V4l2Encoder(const std::string& name, uint32_t id, const std::string& instanceName,
                               const std::string& codedMediaType, uint32_t variantFlags,
                               std::shared_ptr<EventHandler> listener)
    : KV2V4l2Codec(name, id, instanceName, std::string(kMediaTypeRaw), codedMediaType, ComponentKind::Encoder,
                   variantFlags, std::move(listener)) {
    mConfig.set(&State::mBitstreamPortProps, {.type = PortType::OUT});
}

KV2V4l2Encoder::~KV2V4l2Encoder() {
    release();
}

KV2Status KV2V4l2Encoder::start() try {
    const MutexLock lock(mMutex);
    const MutexLock configureLock(mConfigureLock);
    KV2_LOGD(mSessionLog, "Encoder starting...");
    RETURN_IF_ERROR(ensureBitstreamPool());
    RETURN_IF_ERROR(prepareQueues());
    for (const PortType port : {PortType::OUT_META, PortType::IN_META, PortType::OUT, PortType::IN}) {
        RETURN_IF_ERROR(mPorts.streamOn(port));
    }
    RETURN_IF_ERROR(startEventQueue());
    mStopped = false;
    mIsFirstInput = true;
    return KV2_OK;
} catch (...) {
    return statusOfException(mSessionLog);
}

KV2Status KV2V4l2Encoder::stop() try {
    // The frames ahead of new colour aspects are not worth waiting for: the stop discards them anyway.
    const KV2V4l2Driver::Interruption interruption(*mDriver);
    const MutexLock lock(mMutex);
    const MutexLock configureLock(mConfigureLock);
    return stopSession({PortType::OUT, PortType::OUT_META, PortType::IN, PortType::IN_META});
} catch (...) {
    return statusOfException(mSessionLog);
}

KV2Status KV2V4l2Encoder::ensureBitstreamPool() {
    RETURN_IF_ERROR(requirePoolProvider());
    if (mOutputPools.linearPool()) return KV2_OK;
    auto pool = mPoolProvider->requestLinearPool(BufferPoolProvider::kLinearPoolId);
    if (!pool) return KV2_FAIL(mSessionLog, KV2_ERROR, "Failed to create default linear pool !");
    mOutputPools.setLinearPool(std::move(pool));
    return KV2_OK;
}

KV2Status KV2V4l2Encoder::prepareQueues() {
    std::unique_ptr<KV2LinearBufferPool> outputMetaMemory;
    std::unique_ptr<KV2LinearBufferPool> inputMetaMemory;
    RETURN_IF_ERROR(requestMetaMemory("output", outputMetaMemory));
    RETURN_IF_ERROR(requestMetaMemory("input", inputMetaMemory));

    KV2PortProps output;
    RETURN_IF_ERROR(applyCropAndScaling());
    RETURN_IF_ERROR(readFormats(output));
    prepareBitstreamPool(output);
    RETURN_IF_ERROR(enableEncoderMetadata());

    const uint64_t framesPerInput = std::max<uint64_t>(mConfig.get(&State::mSuperFrame), 1);
    RETURN_IF_ERROR(prepareInputQueue());
    RETURN_IF_ERROR(prepareMetaQueue(PortType::IN_META, *mInputMetaPool, std::move(inputMetaMemory), framesPerInput));
    RETURN_IF_ERROR(prepareOutputQueue(output));
    RETURN_IF_ERROR(prepareMetaQueue(PortType::OUT_META, *mOutputMetaPool, std::move(outputMetaMemory), 1));
    RETURN_IF_ERROR(requireOutputGrant());
    const MutexLock lock(mOutputDelayLock);
    wantOutputBuffers(mOutputDelay);
    return KV2_OK;
}

// Again, because every change of the input's format has reset both.
KV2Status KV2V4l2Encoder::applyCropAndScaling() {
    const State config = mConfig.snapshot();
    if (config.mCropSet && mDriver->setCrop(config.mCrop) != KV2_OK) {
        return KV2_FAIL(mSessionLog, KV2_ERROR, "Encoder: Failed to set crop");
    }
    if (config.mDownScaleEnabled &&
        mDriver->setComposeRectangle(config.mDownScaleWidth, config.mDownScaleHeight) != KV2_OK) {
        return KV2_FAIL(mSessionLog, KV2_ERROR, "Encoder: Failed to setComposeRectangle");
    }
    return KV2_OK;
}

KV2Status KV2V4l2Encoder::readFormats(KV2PortProps& output) {
    KV2PortProps input;
    RETURN_IF_ERROR_LOGGED(mPorts.readFormat(PortType::IN, input), mSessionLog,
                           "Failed to get resolution and buffer size for input port");
    RETURN_IF_ERROR_LOGGED(mPorts.readFormat(PortType::OUT, output), mSessionLog,
                           "Failed to get resolution and buffer size for output port");
    return KV2_OK;
}

void KV2V4l2Encoder::prepareBitstreamPool(const KV2PortProps& output) {
    const auto size = saturate<uint32_t>(uint64_t{output.bufferSize} + (isDV() ? kDolbyVisionRpuRoom : 0));
    if (isDV()) {
        KV2_LOGD(mSessionLog,
                 "Start: Output bufSize from portProps=%u, additional size for DV RPU metadata=%u, total size=%u",
                 output.bufferSize, kDolbyVisionRpuRoom, size);
    }
    const auto pool = mOutputPools.linearPool();
    pool->setBufferSize(size);
    pool->setUsage(OutputPools::LinearUsage(mDriver->getConfigsCached().secure));
    mOutputPools.clearRecycledOutputs();
    KV2_LOGD(mSessionLog, "Start: Linear pool initialized for size=%u", size);
}

KV2Status KV2V4l2Encoder::enableEncoderMetadata() {
    using enum v4l2::ExtradataTypes;
    static constexpr KV2V4l2Driver::KV2MetaConfig kAlways[] = {{BufferTag, kSentWithInputs | kReturnedWithOutputs},
                                                               {SeqHdrNal, kReturnedWithOutputs},
                                                               {SubFrameOutput, kReturnedWithOutputs}};

    if (OS::SystemProperty::GetUInt32("vendor.kv2.venc.roi.enable", 0) != 0) {
        KV2_LOGI(mSessionLog, "Enabling ROI QP metadata");
        mConfig.enableMetadata({{ROI_QP, kSentWithInputs}});
        mConfig.subscribe(C2VideoROIMapInfo::output::kIndex);
    }
    return enableMetadata(kAlways);
}

KV2Status KV2V4l2Encoder::prepareInputQueue() {
    uint32_t minimum = 0;
    RETURN_IF_ERROR(mPorts.readMinimum(PortType::IN, minimum));
    RETURN_IF_ERROR(mPorts.requestBuffers(PortType::IN, minimum));
    KV2_LOGD(mSessionLog, "Encoder: Min Input buffers = %d", minimum);
    return KV2_OK;
}

KV2Status KV2V4l2Encoder::prepareOutputQueue(const KV2PortProps& output) {
    uint32_t minimum = 0;
    RETURN_IF_ERROR(mPorts.readMinimum(PortType::OUT, minimum));
    recordOutputSize(output);
    {
        const MutexLock lock(mOutputDelayLock);
        mOutputNeeds.driverMinimum = minimum;
        const uint32_t count = calcOutputBufferCount(mConfig.snapshot(), mOutputNeeds, isDecoder());
        KV2_LOGD(mSessionLog, "Encoder-start: Min Output buffers = %d. Actual = %u", minimum, count);
        KV2_LOGD(mSessionLog, "Encoder-start: output.delay changed: %u -> %u", mOutputDelay, count);
        mOutputDelay = count;
        mCurrentInfos.put(C2PortActualDelayTuning::output::Make({count}));
    }
    RETURN_IF_ERROR(mPorts.requestBuffers(PortType::OUT, minimum));
    KV2_LOGD(mSessionLog, "Encoder: Min Output buffers = %d", minimum);
    return KV2_OK;
}

KV2Status KV2V4l2Encoder::prepareMetaQueue(PortType port, MetaBufferPool& metaPool,
                                           std::unique_ptr<KV2LinearBufferPool> memory, uint64_t frames) {
    uint32_t size = 0;
    RETURN_IF_ERROR(mPorts.readMetaSize(port, size));
    if (size > std::numeric_limits<uint32_t>::max() / frames) {
        return KV2_FAIL(mSessionLog, KV2_BAD_VALUE, "The metadata of %" PRIu64 " frames fits no buffer", frames);
    }
    RETURN_IF_ERROR(mPorts.requestBuffers(port));
    return PortSetup::InstallMetaPool(metaPool, std::move(memory), static_cast<uint32_t>(size * frames));
}

}  // namespace kv2
