// KV2V4l2Driver: the controls of encoders.

#include "C2Enums.h"
#include "KV2Utils.h"
#include "KV2V4l2Driver.h"
#include "LookupTable.h"
#include "TargetSpec.h"

namespace kv2 {
namespace {

using v4l2::PortType;
using v4l2::raw;

/// The controls that H.264 and HEVC each have their own of.
struct CodecControls {
    struct QP {
        uint32_t fixed;
        uint32_t min;
        uint32_t max;
    };

    std::array<QP, 3> qp;  ///< of I-, P- and B-frames
    uint32_t deblockMode;
    uint32_t deblockAlpha;
    uint32_t deblockBeta;
    uint32_t layerType;
    uint32_t layerCount;
    uint32_t firstLayerBitrate;  ///< those of the other layers follow
    uint32_t sliceDelivery;
};

constexpr CodecControls kH264Controls{
    .qp = {{
        {V4L2_CID_MPEG_VIDEO_H264_I_FRAME_QP, V4L2_CID_MPEG_VIDEO_H264_I_FRAME_MIN_QP,
         V4L2_CID_MPEG_VIDEO_H264_I_FRAME_MAX_QP},
        {V4L2_CID_MPEG_VIDEO_H264_P_FRAME_QP, V4L2_CID_MPEG_VIDEO_H264_P_FRAME_MIN_QP,
         V4L2_CID_MPEG_VIDEO_H264_P_FRAME_MAX_QP},
        {V4L2_CID_MPEG_VIDEO_H264_B_FRAME_QP, V4L2_CID_MPEG_VIDEO_H264_B_FRAME_MIN_QP,
         V4L2_CID_MPEG_VIDEO_H264_B_FRAME_MAX_QP},
    }},
    .deblockMode = V4L2_CID_MPEG_VIDEO_H264_LOOP_FILTER_MODE,
    .deblockAlpha = V4L2_CID_MPEG_VIDEO_H264_LOOP_FILTER_ALPHA,
    .deblockBeta = V4L2_CID_MPEG_VIDEO_H264_LOOP_FILTER_BETA,
    .layerType = V4L2_CID_MPEG_VIDEO_H264_HIERARCHICAL_CODING_TYPE,
    .layerCount = V4L2_CID_MPEG_VIDEO_H264_HIERARCHICAL_CODING_LAYER,
    .firstLayerBitrate = V4L2_CID_MPEG_VIDEO_H264_HIER_CODING_L0_BR,
    .sliceDelivery = V4L2_CID_MPEG_ZDRV_H264_ENCODE_DELIVERY_MODE,
};
static_assert(kH264Controls.firstLayerBitrate + 5 == V4L2_CID_MPEG_VIDEO_H264_HIER_CODING_L5_BR);

constexpr CodecControls kHevcControls{
    .qp = {{
        {V4L2_CID_MPEG_VIDEO_HEVC_I_FRAME_QP, V4L2_CID_MPEG_VIDEO_HEVC_I_FRAME_MIN_QP,
         V4L2_CID_MPEG_VIDEO_HEVC_I_FRAME_MAX_QP},
        {V4L2_CID_MPEG_VIDEO_HEVC_P_FRAME_QP, V4L2_CID_MPEG_VIDEO_HEVC_P_FRAME_MIN_QP,
         V4L2_CID_MPEG_VIDEO_HEVC_P_FRAME_MAX_QP},
        {V4L2_CID_MPEG_VIDEO_HEVC_B_FRAME_QP, V4L2_CID_MPEG_VIDEO_HEVC_B_FRAME_MIN_QP,
         V4L2_CID_MPEG_VIDEO_HEVC_B_FRAME_MAX_QP},
    }},
    .deblockMode = V4L2_CID_MPEG_VIDEO_HEVC_LOOP_FILTER_MODE,
    .deblockAlpha = V4L2_CID_MPEG_VIDEO_HEVC_LF_TC_OFFSET_DIV2,
    .deblockBeta = V4L2_CID_MPEG_VIDEO_HEVC_LF_BETA_OFFSET_DIV2,
    .layerType = V4L2_CID_MPEG_VIDEO_HEVC_HIER_CODING_TYPE,
    .layerCount = V4L2_CID_MPEG_VIDEO_HEVC_HIER_CODING_LAYER,
    .firstLayerBitrate = V4L2_CID_MPEG_VIDEO_HEVC_HIER_CODING_L0_BR,
    .sliceDelivery = V4L2_CID_MPEG_ZDRV_HEVC_ENCODE_DELIVERY_MODE,
};
static_assert(kHevcControls.firstLayerBitrate + 5 == V4L2_CID_MPEG_VIDEO_HEVC_HIER_CODING_L5_BR);

/// Null for any other coded format.
const CodecControls* codecControls(const PortRecords& ports) {
    switch (ports.get(PortType::OUT).fourcc) {
        case V4L2_PIX_FMT_H264: return &kH264Controls;
        case V4L2_PIX_FMT_HEVC: return &kHevcControls;
        default: return nullptr;
    }
}

/// A picture type's place in CodecControls::qp.
constexpr auto kPictureTypePlaces =
    makeTable<uint32_t, size_t>({{C2Config::I_FRAME, 0}, {C2Config::P_FRAME, 1}, {C2Config::B_FRAME, 2}});

constexpr auto kSliceSizeControls = makeTable<v4l2_mpeg_video_multi_slice_mode, uint32_t>({
    {V4L2_MPEG_VIDEO_MULTI_SLICE_MODE_MAX_MB, V4L2_CID_MPEG_VIDEO_MULTI_SLICE_MAX_MB},
    {V4L2_MPEG_VIDEO_MULTI_SLICE_MODE_MAX_BYTES, V4L2_CID_MPEG_VIDEO_MULTI_SLICE_MAX_BYTES},
});

constexpr auto kNalLengthSizes =
    makeTable<uint32_t, uint32_t>({{0, V4L2_MPEG_VIDEO_HEVC_SIZE_0}, {4, V4L2_MPEG_VIDEO_HEVC_SIZE_4}});

constexpr uint32_t kMirrorVertical = 1;
constexpr uint32_t kMirrorHorizontal = 2;
constexpr uint32_t kMirrorBoth = 3;

template <class Mode>
void logModeSet(const Logger& log, Mode mode) {
    KV2_LOGV(log, "Success set control for value=%d(%s)", raw(mode), v4l2::Str(mode));
}

}  // namespace

KV2Status KV2V4l2Driver::setBitrate(uint64_t bitrate) {
    return writeOrDefer(V4L2_CID_MPEG_VIDEO_BITRATE, static_cast<uint32_t>(bitrate), "failed to set bitrate");
}

KV2Status KV2V4l2Driver::setPeakBitrate(uint32_t bitrate) {
    KV2_LOGV(mLog, "setPeakBitrate %u", bitrate);
    return writeOrDefer(V4L2_CID_MPEG_VIDEO_BITRATE_PEAK, bitrate, "Failed to set peak bitrate %d", KV2_ERROR);
}

KV2Status KV2V4l2Driver::setQuality(uint64_t quality) {
    return writeOrDefer(V4L2_CID_MPEG_VIDEO_CONSTANT_QUALITY, static_cast<uint32_t>(quality), "failed to set quality");
}

KV2Status KV2V4l2Driver::setBitRateMode(v4l2::BitRateMode mode) {
    // Lossless coding has no control, and the device refuses the empty one.
    if (mode == v4l2::BitRateMode::LOSSLESS) return write(0, 0, "Failed to set control for bitrate mode");
    RETURN_IF_ERROR(write(V4L2_CID_MPEG_VIDEO_BITRATE_MODE, raw(mode), "Failed to set control for bitrate mode"));
    logModeSet(mLog, mode);
    return KV2_OK;
}

KV2Status KV2V4l2Driver::setRateControlEnable(bool enable) {
    return write(V4L2_CID_MPEG_VIDEO_FRAME_RC_ENABLE, enable, "Failed to set control for bitrate mode");
}

KV2Status KV2V4l2Driver::setFrameSkipMode(v4l2::FrameSkipMode mode) {
    const bool skips = mode != v4l2::FrameSkipMode::DISABLE;
    // The device skips nothing until it is told to, but then until it is told otherwise.
    if (!skips && !mFrameSkipping) return requireDevice();
    RETURN_IF_ERROR(write(V4L2_CID_MPEG_VIDEO_FRAME_SKIP_MODE, raw(mode), "Failed to set control for frame skip mode"));
    mFrameSkipping = skips;
    logModeSet(mLog, mode);
    return KV2_OK;
}

KV2Status KV2V4l2Driver::setVBVDelay(uint32_t delay) {
    return write(V4L2_CID_MPEG_VIDEO_VBV_DELAY, delay, "Failed to set VBV delay %d", KV2_ERROR);
}

KV2Status KV2V4l2Driver::enableBitrateSavingMode(uint32_t enable) {
    KV2_LOGV(mLog, "enable bitrate savings %u", enable);
    return write(V4L2_CID_MPEG_ZDRV_CONTENT_ADAPTIVE_CODING, enable != 0, "Failed to set bitrate savings %d",
                 KV2_ERROR);
}

KV2Status KV2V4l2Driver::setBitrateBoostMargin(uint32_t margin) {
    KV2_LOGV(mLog, "Set bitrate margin %u", margin);
    RETURN_IF_ERROR(
        write(V4L2_CID_MPEG_ZDRV_QUALITY_BITRATE_BOOST, margin, "Failed to set bitrate boost margin %d", KV2_ERROR));
    KV2_LOGV(mLog, "Skip set bitrate boost QP range");
    return KV2_OK;
}

KV2Status KV2V4l2Driver::setQP(const FrameQPs& qps) {
    RETURN_IF_ERROR(requireDevice());
    const CodecControls* controls = codecControls(mPorts);
    if (controls == nullptr) return KV2_ERROR;

    for (size_t place = 0; place < qps.size(); ++place) {
        const auto [enabled, qp] = qps[place];
        if (enabled) RETURN_IF_ERROR(writeOrDefer(controls->qp[place].fixed, qp, "Failed to set QP !"));
    }
    return KV2_OK;
}

KV2Status KV2V4l2Driver::setQPRange(uint32_t pictureType, uint32_t min, uint32_t max) {
    RETURN_IF_ERROR(requireDevice());
    const CodecControls* controls = codecControls(mPorts);
    if (controls == nullptr) return KV2_ERROR;
    const std::optional<size_t> place = kPictureTypePlaces.find(pictureType);
    if (!place) return KV2_FAIL(mLog, KV2_ERROR, "Invalid picture type");

    const CodecControls::QP& ids = controls->qp[*place];
    RETURN_IF_ERROR(write(ids.min, min, "Failed to set min qp id: %x, value: %u", ids.min, min));
    return write(ids.max, max, "Failed to set max qp id: %x, value: %u", ids.max, max);
}

KV2Status KV2V4l2Driver::setChromaQpOffset(int offset) {
    return write(V4L2_CID_MPEG_VIDEO_H264_CHROMA_QP_INDEX_OFFSET, offset, "Set chroma qp offset failed");
}

KV2Status KV2V4l2Driver::setIFrameInterval(uint32_t frames) {
    return writeOrDefer(V4L2_CID_MPEG_VIDEO_GOP_SIZE, frames, "Failed to set control for P frames");
}

KV2Status KV2V4l2Driver::setIntraPeriod(uint32_t gopSize, uint32_t bFrames) {
    RETURN_IF_ERROR(requireDevice());
    if (!validateRange(V4L2_CID_MPEG_VIDEO_B_FRAMES, static_cast<int32_t>(bFrames))) {
        return KV2_FAIL(mLog, KV2_ERROR, "Invalid settings, hardware doesn't support %u bframes", bFrames);
    }
    // A stream keeps the B-frames that it began with.
    if (mInputStreaming && bFrames != mBFrames) {
        return KV2_FAIL(mLog, KV2_ERROR, "Invalid settings, %u bframes cannot become %u while streaming",
                        mBFrames.load(), bFrames);
    }
    RETURN_IF_ERROR(setIFrameInterval(gopSize));
    if (mInputStreaming) return KV2_OK;
    RETURN_IF_ERROR(write(V4L2_CID_MPEG_VIDEO_B_FRAMES, bFrames, "Failed to set control for B frames"));
    mBFrames = bFrames;
    return KV2_OK;
}

KV2Status KV2V4l2Driver::setSyncFrameRequest(bool request) {
    return write(V4L2_CID_MPEG_VIDEO_FORCE_KEY_FRAME, request, "failed to %s sync frame request",
                 request ? "set" : "reset");
}

KV2Status KV2V4l2Driver::setIntraRefreshType(uint32_t type) {
    KV2_LOGD(mLog, "Setting IR Type: %d", type);
    return write(V4L2_CID_MPEG_VIDEO_ZDRV_INTRA_REFRESH_TYPE, type, "failed to set intra-refresh type");
}

KV2Status KV2V4l2Driver::setIntraRefresh(uint32_t period) {
    KV2_LOGD(mLog, "Setting IR Period: %u frames", period);
    return write(V4L2_CID_MPEG_ZDRV_INTRA_REFRESH_PERIOD, period, "failed to set intra-refresh mode");
}

KV2Status KV2V4l2Driver::setLTRCount(uint32_t count) {
    return write(V4L2_CID_MPEG_VIDEO_LTR_COUNT, count, "Failed to set ltr count %d", KV2_ERROR);
}

KV2Status KV2V4l2Driver::setLTRUse(uint32_t frames) {
    return writeOrDefer(V4L2_CID_MPEG_VIDEO_USE_LTR_FRAMES, frames, "Failed to set use_ltr %d", KV2_ERROR);
}

KV2Status KV2V4l2Driver::setLTRMark(uint32_t index) {
    RETURN_IF_ERROR(requireDevice());
    // The device would clamp the index, and mark the frame in the last slot in place of the one that it holds.
    if (!validateRange(V4L2_CID_MPEG_VIDEO_FRAME_LTR_INDEX, saturate<int32_t>(index))) {
        return KV2_FAIL(mLog, KV2_ERROR, "Failed mark ltr frame %d", KV2_ERROR);
    }
    return writeOrDefer(V4L2_CID_MPEG_VIDEO_FRAME_LTR_INDEX, index, "Failed mark ltr frame %d", KV2_ERROR);
}

KV2Status KV2V4l2Driver::setTemporalLayers(uint32_t layers, uint32_t bLayers) {
    RETURN_IF_ERROR(requireDevice());
    const CodecControls* controls = codecControls(mPorts);
    if (controls == nullptr) return KV2_ERROR;

    const bool running = mOutputStreaming;
    const uint32_t pLayers = layers > bLayers ? layers - bLayers - 1 : 0;
    // A running stream keeps its kind of hierarchy, and a hierarchy of B-frames its depth: new ratios of the layers
    // must not take it apart.
    if (running && bLayers != mBLayers) {
        return KV2_FAIL(mLog, KV2_ERROR, "Set temporal coding (enh) layer: %u B-layers cannot become %u while running",
                        mBLayers.load(), bLayers);
    }
    if (controls == &kH264Controls && !running) {
        RETURN_IF_ERROR(write(V4L2_CID_MPEG_VIDEO_H264_HIERARCHICAL_CODING, pLayers != 0 || bLayers != 0,
                              "H264: failed to enable temporal layer encoding"));
        KV2_LOGD(mLog, "H264: temporal coding layer successfully enabled");
    }

    const bool useB = bLayers != 0;
    if (!running &&
        setHierarchicalCodingType(controls->layerType, useB ? v4l2::HierCodingType::B : v4l2::HierCodingType::P)) {
        mBLayers = bLayers;
    }
    const uint32_t count = useB ? bLayers : pLayers;
    RETURN_IF_ERROR(writeOrDefer(controls->layerCount, count, "Set temporal coding (enh) layer [%u] failed", count));
    KV2_LOGD(mLog, "Set temporal coding (enh) layer [%u] successfully", count);
    return KV2_OK;
}

bool KV2V4l2Driver::setHierarchicalCodingType(uint32_t id, v4l2::HierCodingType type) {
    if (write(id, raw(type), "Set temporal coding type [%s] failed", Str(type)) != KV2_OK) return false;
    KV2_LOGD(mLog, "Set temporal coding type [%s] successfully", Str(type));
    return true;
}

KV2Status KV2V4l2Driver::setLayerBitrates(const std::vector<uint32_t>& bitrates) {
    RETURN_IF_ERROR(requireDevice());
    const CodecControls* controls = codecControls(mPorts);
    if (controls == nullptr) return KV2_ERROR;
    if (bitrates.size() > kMaxTemporalLayers) return KV2_FAIL(mLog, KV2_ERROR, "Set LayerBitrates failed");

    for (uint32_t layer = 0; layer < bitrates.size(); ++layer) {
        const uint32_t bitrate = bitrates[layer];
        if (bitrate == 0) {
            return KV2_FAIL(mLog, KV2_ERROR, "Set LayerBitrates: invalid bit rate setting for layer[%d]", layer);
        }
        RETURN_IF_ERROR(writeOrDefer(controls->firstLayerBitrate + layer, bitrate, "Set LayerBitrates failed"));
        KV2_LOGV(mLog, "Layerwise bitrate configured successfully for layer : %u bitrate : %u ", layer, bitrate);
    }
    return KV2_OK;
}

KV2Status KV2V4l2Driver::setBaseLayerPid(uint32_t id) {
    return write(V4L2_CID_MPEG_VIDEO_BASELAYER_PRIORITY_ID, id,
                 "Failed to set V4L2_CID_MPEG_VIDEO_BASELAYER_PRIORITY_ID");
}

KV2Status KV2V4l2Driver::setAUDelimiter(uint32_t enable) {
    return write(V4L2_CID_MPEG_VIDEO_AU_DELIMITER, enable != 0, "Failed to set Access Unit Delimiter");
}

KV2Status KV2V4l2Driver::setCSDMode(int mode) {
    RETURN_IF_ERROR(write(V4L2_CID_MPEG_VIDEO_PREPEND_SPSPPS_TO_IDR, mode, "failed to set CSD mode"));
    return write(V4L2_CID_MPEG_VIDEO_HEADER_MODE, mode != 0, "failed to set header mode");
}

KV2Status KV2V4l2Driver::setNalSize(uint32_t size) {
    RETURN_IF_ERROR(write(V4L2_CID_MPEG_VIDEO_HEVC_WITHOUT_STARTCODE, true, "Enable NAL length format failed"));
    const std::optional<uint32_t> field = kNalLengthSizes.find(size);
    return field ? write(V4L2_CID_MPEG_VIDEO_HEVC_SIZE_OF_LENGTH_FIELD, *field, "Setting NAL size failed") : KV2_ERROR;
}

KV2Status KV2V4l2Driver::setVuiTimingInfo(bool enable) {
    return write(V4L2_CID_MPEG_ZDRV_VUI_TIMING_INFO, enable, "Failed to set vui timing info");
}

KV2Status KV2V4l2Driver::setEntropy(v4l2_mpeg_video_h264_entropy_mode mode) {
    RETURN_IF_ERROR(requireDevice());
    return tryWrite(V4L2_CID_MPEG_VIDEO_H264_ENTROPY_MODE, mode) ? KV2_OK : KV2_ERROR;
}

KV2Status KV2V4l2Driver::setDeblockFilter(v4l2::DeblockFilter mode) {
    RETURN_IF_ERROR(requireDevice());
    const CodecControls* controls = codecControls(mPorts);
    if (controls == nullptr) return KV2_ERROR;

    const auto set = [this](const char* name, uint32_t id, uint32_t value) {
        return write(id, value, "Failed to set deblock filter %s", name);
    };
    RETURN_IF_ERROR(set("mode", controls->deblockMode, raw(mode)));
    RETURN_IF_ERROR(set("alpha", controls->deblockAlpha, 0));
    return set("beta", controls->deblockBeta, 0);
}

KV2Status KV2V4l2Driver::setMultiSliceConfig(v4l2_mpeg_video_multi_slice_mode mode, uint32_t size) {
    RETURN_IF_ERROR(requireDevice());
    const std::optional<uint32_t> sizeControl = kSliceSizeControls.find(mode);
    if (sizeControl && !validateRange(*sizeControl, static_cast<int32_t>(size))) {
        return KV2_FAIL(mLog, KV2_ERROR, "Invalid settings, hardware doesn't support %u as slice size", size);
    }
    if (!sizeControl && size != 0) {
        return KV2_FAIL(mLog, KV2_ERROR, "Invalid settings, unexpected slicemode = %u and slice size = %u", mode, size);
    }

    const auto set = [this](uint32_t id, uint32_t value) {
        return write(id, value, "Failed to set control, id %#x, value %d", id, value);
    };
    RETURN_IF_ERROR(set(V4L2_CID_MPEG_VIDEO_MULTI_SLICE_MODE, mode));
    mSliceMode = mode;
    logModeSet(mLog, mode);
    return sizeControl ? set(*sizeControl, size) : KV2_OK;
}

KV2Status KV2V4l2Driver::setSliceDeliveryMode(bool enable) {
    KV2_LOGV(mLog, "Set Slice Encode Delivery Mode %u", enable);
    RETURN_IF_ERROR(requireDevice());
    const CodecControls* controls = codecControls(mPorts);
    if (controls == nullptr || !tryWrite(controls->sliceDelivery, enable)) {
        return KV2_FAIL(mLog, KV2_ERROR, "Failed to set slice delivery mode %d", KV2_ERROR);
    }
    mDeliveringSlices = enable;
    return KV2_OK;
}

KV2Status KV2V4l2Driver::setBlur(uint32_t value) {
    const bool namesType = value == V4L2_MPEG_ZDRV_BLUR_NONE || value == V4L2_MPEG_ZDRV_BLUR_ADAPTIVE;
    const uint32_t type = namesType ? value : V4L2_MPEG_ZDRV_BLUR_EXTERNAL;
    if (!mOutputStreaming) {
        if (!tryWrite(V4L2_CID_MPEG_ZDRV_VIDEO_BLUR_TYPES, type)) {
            return KV2_FAIL(mLog, KV2_ERROR, "Set blur type failed");
        }
        mBlurType = type;
    } else if (type != mBlurType) {
        // The device takes the kind of blur only before the output streams.
        return KV2_FAIL(mLog, KV2_ERROR, "Set blur type failed: blur type %u cannot become %u while streaming",
                        mBlurType.load(), type);
    }
    if (mBlurType != V4L2_MPEG_ZDRV_BLUR_EXTERNAL) return KV2_OK;
    if (tryWriteOrDefer(V4L2_CID_MPEG_ZDRV_VIDEO_BLUR_RESOLUTION, value)) return KV2_OK;
    return KV2_FAIL(mLog, KV2_ERROR, "Set blur resolution failed");
}

KV2Status KV2V4l2Driver::setMirrorType(uint32_t type) {
    const auto set = [this](uint32_t id, bool flip) {
        return writeOrDefer(id, flip, "Failed to set mirror %d", KV2_ERROR);
    };
    RETURN_IF_ERROR(set(V4L2_CID_VFLIP, (type & kMirrorVertical) != 0));
    return set(V4L2_CID_HFLIP, type == kMirrorHorizontal || type == kMirrorBoth);
}

KV2Status KV2V4l2Driver::setRotation(v4l2::RotationType rotation) {
    RETURN_IF_ERROR(write(V4L2_CID_ROTATE, raw(rotation), "failed to set rotation"));
    mCachedConfigs.rotation = raw(rotation);
    return KV2_OK;
}

KV2Status KV2V4l2Driver::setCSC(bool enable) {
    RETURN_IF_ERROR(requireDevice());
    // The device converts nothing until it is told to, but then until it is told otherwise.
    if (!enable && !mConvertingColour) return KV2_OK;
    // A streaming port keeps its format, and with it the conversion that is in force.
    if (enable && mConvertingColour && mOutputStreaming) return KV2_OK;
    // Unspecified aspects of the bitstream follow those of the input.
    const auto primaries = enable ? v4l2::ColorAspects::Primaries::BT709_5 : v4l2::ColorAspects::Primaries::DEFAULT;
    RETURN_IF_ERROR_LOGGED(setColorSpace(PortType::OUT, primaries, {}, {}, {}), mLog, "failed to set CSC");
    // From here the device converts, whatever the matrix write answers; it stops only once both have gone through.
    if (enable) mConvertingColour = true;
    if (isTargetFeatureEnabled("enc_csc_custom_matrix")) {
        RETURN_IF_ERROR(
            write(V4L2_CID_MPEG_ZDRV_VIDEO_VPE_CSC_CUSTOM_MATRIX, enable, "failed to set CSC Custom Matrix"));
    }
    mConvertingColour = enable;
    return KV2_OK;
}

KV2Status KV2V4l2Driver::setComplexity(uint32_t complexity) {
    return write(V4L2_CID_MPEG_ZDRV_VENC_COMPLEXITY, complexity, "failed to set complexity");
}

KV2Status KV2V4l2Driver::setCompressionRatio(uint64_t ratio) {
    return write(V4L2_CID_MPEG_ZDRV_ENC_INPUT_COMPRESSION_RATIO, static_cast<uint32_t>(ratio),
                 "failed to set compression ratio");
}

KV2Status KV2V4l2Driver::setSuperFrame(uint32_t frames, uint32_t* taken) {
    RETURN_IF_ERROR(requireDevice());
    v4l2_control control{V4L2_CID_MPEG_ZDRV_SUPERFRAME, static_cast<int32_t>(frames)};
    if (setControl(control) != KV2_OK) return KV2_FAIL(mLog, KV2_ERROR, "failed to set Super Frame");
    // A count beyond the device's range is clamped, as any integer control is.
    if (taken != nullptr) *taken = static_cast<uint32_t>(std::max(control.value, 0));
    return KV2_OK;
}

}  // namespace kv2
