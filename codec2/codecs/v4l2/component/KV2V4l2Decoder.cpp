#include "KV2V4l2Decoder.h"

#include <algorithm>
#include <vector>

#include "CpuAffinity.h"
#include "Exceptions.h"
#include "KV2Utils.h"
#include "KV2V4l2Caps.h"
#include "KV2VendorEnums.h"
#include "MediaTypes.h"
#include "PixFormat.h"
#include "TargetSpec.h"

namespace kv2 {
namespace {

using State = ConfigurationState;
using v4l2::PortType;

bool wantsTranscoderStats(const Logger& log) {
    return (targetTranscodeMode(log) & TRANSCODE_ENABLE_DECODER) != 0;
}

std::vector<KV2V4l2Driver::KV2MetaConfig> metadataOf(v4l2::CompressedFmt codec, bool dolbyVision, bool transcodes) {
    using enum v4l2::CompressedFmt;
    using enum v4l2::ExtradataTypes;
    const bool carriesHdr = codec == HEVC || codec == HEIC || codec == AV1;
    const std::pair<v4l2::ExtradataTypes, bool> kinds[] = {
        {Interlace, true},
        {DpbMisr, true},
        {OpbMisr, true},
        {ConcealedMB, true},
        {SubFrameOutput, codec == VP9 || codec == AV1},
        {HDRHist, codec == AV1 || codec == HEVC || codec == VP9},
        {TranscoderStatsInfo, transcodes && (codec == HEVC || codec == H264)},
        {SEI_HDR, carriesHdr},
        {SEI_CLL, carriesHdr},
        {Hdr10Plus, carriesHdr && !dolbyVision},
        {FrameResolution, codec == AV1},
        {DolbyRPU, dolbyVision},
    };

    std::vector<KV2V4l2Driver::KV2MetaConfig> enables{{BufferTag, kReturnedWithOutputs | kSentWithInputs}};
    for (const auto& [type, wanted] : kinds) {
        if (wanted) enables.push_back({type, kReturnedWithOutputs});
    }
    return enables;
}

}  // namespace

KV2V4l2Decoder::KV2V4l2Decoder(const std::string& name, uint32_t id, const std::string& instanceName,
                               const std::string& codedMediaType, uint32_t variantFlags,
                               std::shared_ptr<EventHandler> listener)
    : KV2V4l2Codec(name, id, instanceName, codedMediaType, std::string(kMediaTypeRaw), ComponentKind::Decoder,
                   variantFlags, std::move(listener)) {
    constexpr uint32_t kSide = State::kDefaultOutputSide;
    mConfig.set(&State::mBitstreamPortProps,
                {.width = kSide, .height = kSide, .scanline = kSide, .cropWidth = kSide, .cropHeight = kSide});
}

KV2V4l2Decoder::~KV2V4l2Decoder() {
    release();
}

KV2Status KV2V4l2Decoder::start() try {
    const MutexLock lock(mMutex);
    const MutexLock configureLock(mConfigureLock);
    KV2_LOGD(mSessionLog, "Decoder starting...");
    const State config = mConfig.snapshot();
    const v4l2::CompressedFmt codec{config.mBitstreamPortProps.fourcc};

    RETURN_IF_ERROR(prepareInputQueue());
    RETURN_IF_ERROR(enableMetadata(metadataOf(codec, isDV(), wantsTranscoderStats(mSessionLog))));
    RETURN_IF_ERROR(prepareInputMetaQueue());
    RETURN_IF_ERROR(mPorts.streamOn(PortType::IN_META));
    RETURN_IF_ERROR(mPorts.streamOn(PortType::IN));
    RETURN_IF_ERROR(startEventQueue());
    if (config.mCpuAffinity != 0) pinProcess(this, mLog, config.mCpuAffinity);
    return KV2_OK;
} catch (...) {
    return statusOfException(mSessionLog);
}

KV2Status KV2V4l2Decoder::prepareInputQueue() {
    KV2PortProps input;
    RETURN_IF_ERROR_LOGGED(mPorts.readFormat(PortType::IN, input), mSessionLog,
                           "%s: Failed to get resolution and buffer size for input port", "start");
    uint32_t minimum = 0;
    RETURN_IF_ERROR(mPorts.readMinimum(PortType::IN, minimum));
    RETURN_IF_ERROR(mPorts.requestBuffers(PortType::IN, minimum));
    KV2_LOGD(mSessionLog, "Decoder: Min Input buffers = %d", minimum);
    return KV2_OK;
}

KV2Status KV2V4l2Decoder::prepareInputMetaQueue() {
    uint32_t size = 0;
    std::unique_ptr<KV2LinearBufferPool> memory;
    RETURN_IF_ERROR(mPorts.readMetaSize(PortType::IN_META, size));
    RETURN_IF_ERROR(mPorts.requestBuffers(PortType::IN_META));
    RETURN_IF_ERROR(requestMetaMemory("input", memory));
    return PortSetup::InstallMetaPool(*mInputMetaPool, std::move(memory), size);
}

KV2Status KV2V4l2Decoder::stop() try {
    const MutexLock lock(mMutex);
    const MutexLock configureLock(mConfigureLock);
    const KV2Status status = stopSession({PortType::IN, PortType::IN_META, PortType::OUT, PortType::OUT_META});
    unpinProcess(this, mLog);
    return status;
} catch (...) {
    return statusOfException(mSessionLog);
}

KV2Status KV2V4l2Decoder::readOutputMinimum(uint32_t& count) {
    RETURN_IF_ERROR(mPorts.readMinimum(PortType::OUT, count));
    count = std::min(count, kMaxOutputBufferCount);
    return KV2_OK;
}

KV2Status KV2V4l2Decoder::configureOutputDelay() {
    uint32_t minimum = 0;
    RETURN_IF_ERROR(readOutputMinimum(minimum));
    RETURN_IF_ERROR(mPorts.recordMinimum(PortType::OUT, minimum));

    OutputBufferNeeds needs;
    {
        const MutexLock lock(mOutputDelayLock);
        mOutputNeeds.driverMinimum = minimum;
        if (isLowLatency() && mDriver->isOutBufFenceEnabled() && !mDriver->isSliceDecodeEnabled()) {
            mOutputNeeds.countRateTwice = false;
        }
        needs = mOutputNeeds;
    }
    RETURN_IF_ERROR_LOGGED(setOutputDelay(calcOutputBufferCount(mConfig.snapshot(), needs, isDecoder())), mSessionLog,
                           "Failed to set output delay");
    return KV2_OK;
}

KV2Status KV2V4l2Decoder::setOutputDelay(uint32_t delay) {
    // Whatever the host was told last: that may be a delay for reordering, which brought no buffers with it.
    const auto [queued, deficit] = wantOutputBuffers(delay);

    const MutexLock lock(mOutputDelayLock);
    if (delay == mOutputDelay) return KV2_OK;
    mCurrentInfos.put(C2PortActualDelayTuning::output::Make({delay - smoothnessFactor(delay)}));
    KV2_LOGD(mSessionLog, "Decoder-reconfig: output.delay changed: %u -> %u, queued %u, deficit %u", mOutputDelay,
             delay, queued, deficit);
    mOutputDelay = delay;
    updateCodecConfig();
    return KV2_OK;
}

// The host adds buffers of its own for smoothness. Above 4K they are too dear, so the delay that it is told has them
// taken off.
uint32_t KV2V4l2Decoder::smoothnessFactor(uint32_t delay) const {
    constexpr uint64_t kLargest4kPicture = 4096 * 2304;
    const KV2PortProps output = mDriver->getPortPropsCached(PortType::OUT);
    if (uint64_t{output.width} * output.height <= kLargest4kPicture) return 0;
    const auto preset = saturate<uint32_t>(targetPreset("private_smoothnessFactor").value_or(0));
    const uint32_t factor = preset <= delay ? preset : 0;
    KV2_LOGD(mSessionLog, "Smoothness factor for greater than 4k resolution: %d", factor);
    return factor;
}

KV2Status KV2V4l2Decoder::decideDriverColorFormat() {
    KV2V4l2Caps::Values offered;
    uint32_t preferred = PixFormat::NV12_PKCM;
    const auto status = KV2V4l2Caps(mCodecMediaType, mDriver)
                            .queryParamValues(C2StreamPixelFormatInfo::output::kIndex, &offered, &preferred);

    const State config = mConfig.snapshot();
    v4l2::PixFmtV4L2 format{config.mDriverPixelFormat};
    getV4L2PixFormat(chooseOutputPixelFormat(offered, config), &format);
    mConfig.set(&State::mDriverPixelFormat, raw(format));
    KV2_LOGD(mSessionLog, "ForceLinear %d, pixel format driver %s - client %s", config.mLinearPixelFormat, Str(format),
             PixFormat::Str(config.mClientPixelFormat));
    return KV2Status{status};
}

}  // namespace kv2
