// Requests for what travels with each frame. The next start passes them on to the driver.

#include "ConfigureHandlers.h"
#include "KV2VendorParams.h"

namespace kv2 {
namespace {

using enum v4l2::ExtradataTypes;
using State = ConfigurationState;

/// For a parameter whose presence alone asks for the information.
template <class Param, v4l2::ExtradataTypes kType>
void request(ConfigureCall& call, const Param&) {
    // The value is never read: a parameter that holds zero asks for the information just as well.
    call.config.enableMetadata({{kType, kReturnedWithOutputs}});
}

void requestConcealedMacroblocks(ConfigureCall& call, const C2VideoConcealedMBInfo::output&) {
    call.config.set(&State::mConcealedMBInfoEnabled, true);
    KV2_LOGD(call.log, "Configuring Conceal MB : Enable");
    call.config.enableMetadata({{ConcealedMB, kReturnedWithOutputs}});
}

// Only a decoder asks the driver for this; on an encoder the request is passed over without a
// failure.
void requestInterlace(ConfigureCall& call, const C2VideoInterlaceInfo::output&) {
    if (!call.isEncoder()) call.config.enableMetadata({{Interlace, kReturnedWithOutputs}});
}

// The two types go together but in different directions: the tag is sent along with output
// buffers, and the list comes back with them.
void requestReferenceList(ConfigureCall& call, const C2VideoDpbTagListInfo::output&) {
    KV2_LOGD(call.log, "Enabling dpbtag list and buffer tag metadata for output buffer");
    call.config.enableMetadata({{DpbTagList, kReturnedWithOutputs}, {BufferTag, kSentWithOutputs}});
}

void requestReorderDepth(ConfigureCall& call, const C2VideoMaxNumReorderFramesInfo::output&) {
    // The test is on the codec in force, which the format pass has settled before any handler
    // runs. Other codecs ignore the request without a failure.
    if (call.codec() != v4l2::CompressedFmt::HEVC && call.codec() != v4l2::CompressedFmt::H264) return;
    KV2_LOGD(call.log, "Enabling max num reorder frames metadata");
    call.config.enableMetadata({{MaxNumReorderFrames, kReturnedWithOutputs}});
}

void requestSubscribedInfos(ConfigureCall& call, const C2SubscribedParamIndicesTuning& indices) {
    KV2_LOGD(call.log, "Configuring SubscribedParamIndices ");
    for (const uint32_t index : indices.elements()) {
        // The full index is compared, so only the output's average QP counts. Other subscriptions
        // are passed over silently.
        if (index != C2StreamAverageQpInfo::output::kIndex) continue;
        call.config.enableMetadata({{AVG_QP, kReturnedWithOutputs}});
    }
}

void configureOutputFence(ConfigureCall& call, const C2VideoOutputSwFenceEnableInfo::output& fence) {
    constexpr uint32_t kOff = v4l2::kMetaReturnedWithInputs;
    KV2_LOGD(call.log, "SW Fence: %s", fence.value ? "enabled" : "disabled");
    if (!fence.value) {
        // Turning off is also a call of enableMetadata, with kOff as the flags. BufferTag is left
        // alone, since requestReferenceList asks for it too and would lose it here.
        call.config.enableMetadata({{OutBufFenceInfo, kOff}});
        // Slice delivery needs the picture type with inputs all the same.
        if (!call.driver.isSliceDecodeEnabled()) call.config.enableMetadata({{PictureTypeInfo, kOff}});
        return;
    }

    call.config.enableMetadata({{OutBufFenceInfo, kReturnedWithInputs},
                                {BufferTag, kSentWithOutputs | kReturnedWithInputs},
                                {PictureTypeInfo, kReturnedWithInputs}});
}

/// Lets `Info` travel with inputs, as metadata of that type.
template <class Info>
void accept(ConfigureCall& call, v4l2::ExtradataTypes type) {
    // Both steps are needed: the first lets the driver take the type with inputs, the second
    // subscribes the codec to the parameter that carries it.
    call.config.enableMetadata({{type, kSentWithInputs}});
    call.config.subscribe(Info::kIndex);
}

// One map feeds two metadata types, so its index is subscribed twice. A zero value only returns;
// it does not withdraw an earlier request.
void configureSaliencyRoi(ConfigureCall& call, const C2VideoSaliencyROIEnableSetting::input& enable) {
    if (!enable.value) return;
    KV2_LOGD(call.log, "Enabling saliency based ROI");
    accept<C2VideoSaliencyROIMapInfo::output>(call, SALIENCY_MAP);
    accept<C2VideoSaliencyROIMapInfo::output>(call, ROI_QP);
}

void configureRegionRoi(ConfigureCall& call, const C2VideoROIRegionInfo::input&) {
    // The regions themselves are not read here. The flag makes the request a one-time step, so a
    // repeated parameter costs nothing.
    if (call.config.get(&State::mROIRegionEnabled)) return;
    KV2_LOGD(call.log, "Enabling region based ROI from config");
    accept<C2VideoROIRegionInfo::input>(call, ROI_QP);
    call.config.set(&State::mROIRegionEnabled, true);
}

void configureMacroblockMapRoi(ConfigureCall& call, const C2VideoROIMbmapInfo::input& map) {
    // As with saliency, zero does not undo an earlier request. No flag is kept, so each enabled
    // map makes the request anew.
    if (map.enable == 0) return;
    KV2_LOGD(call.log, "Enabling Mb map based ROI from config");
    accept<C2VideoROIMbmapInfo::input>(call, ROI_QP);
}

/// NPX data comes either from a camera or as statistics of other input.
void enableNpx(ConfigureCall& call, bool fromCamera) {
    accept<C2VideoNPXMetadataInfo::input>(call, NPX);
    // The flags always get opposite values, so enabling one source turns the other off and the
    // last request wins.
    call.config.update([&](State& state) {
        state.mNPXMetadataEnabled = fromCamera;
        state.mNPXStatsEnabled = !fromCamera;
    });
}

// HEIC rules the metadata out in every bitrate mode, HEVC only under CQ. Empty data also turns it
// off. Both cases clear just the camera flag: the statistics flag and any request already made by
// enableNpx stay as they are.
void configureNpxMetadata(ConfigureCall& call, const C2VideoNPXMetadataInfo::input& metadata) {
    const bool constantQuality = call.config.get(&State::mBitrateMode) == v4l2::BitRateMode::CQ;
    if (call.isCodedAs(kMediaTypeHeic) || (constantQuality && call.isCodedAs(kMediaTypeHevc))) {
        call.config.set(&State::mNPXMetadataEnabled, false);
        KV2_LOGD(call.log, "Configure: Disabling NPX Metadata for HEIC/HEVC-CQ");
    } else if (metadata.dataSize == 0) {
        call.config.set(&State::mNPXMetadataEnabled, false);
        KV2_LOGE(call.log, "Configure: Disabling NPX Metadata for camera input");
    } else {
        enableNpx(call, /*fromCamera=*/true);
        KV2_LOGD(call.log, "Configure: Enabling NPX Metadata for camera input");
    }
}

void configureNpxStats(ConfigureCall& call, const C2VideoNPXStatsEnableSetting::input& enable) {
    if (enable.value) {
        enableNpx(call, /*fromCamera=*/false);
        KV2_LOGD(call.log, "Configure: Enabling NPX Stats for non-camera input");
    } else {
        // Camera data is unaffected: with the camera as source the flags are metadata on,
        // statistics off, and they stay so.
        call.config.set(&State::mNPXStatsEnabled, false);
        KV2_LOGI(call.log, "Configure: Disabling NPX Stats for non-camera input");
    }
}

bool canUseTranscoderStats(const State& state) {
    constexpr uint32_t kMaxFrameRate = 60;
    constexpr uint64_t kMaxPixels = 4096 * 2304;
    // The limits are inclusive and the size counts by area, so 2304 x 4096 at 60 passes like 4096
    // x 2304, while 7680 x 4320 does not. Widening before the multiplication keeps a huge size
    // from wrapping round to a small product.
    return state.mBitrateMode == v4l2::BitRateMode::VBR && state.mFrameRate <= kMaxFrameRate &&
           uint64_t{state.mInputWidth} * state.mInputHeight <= kMaxPixels;
}

void configureTranscoderStats(ConfigureCall& call, const C2VideoTranscoderStatsInfo::input& stats) {
    // Every bit of TRANSCODE_ENABLE_ALL must be set in the target's mode; a part of them is not
    // enough.
    if ((targetTranscodeMode(call.log) & TRANSCODE_ENABLE_ALL) != TRANSCODE_ENABLE_ALL || !call.isEncoder()) return;
    if (!call.isCodedAs(kMediaTypeHevc) && !call.isCodedAs(kMediaTypeAvc)) return;

    // One snapshot serves all the checks, so mode, frame rate and size belong to the same state.
    // Once enabled, the statistics are not judged again here.
    const State state = call.config.snapshot();
    if (state.mTranscodeStatsEnabled || stats.statLen == 0 || !canUseTranscoderStats(state)) return;
    accept<C2VideoTranscoderStatsInfo::input>(call, TranscoderStatsInfo);
    call.config.set(&State::mTranscodeStatsEnabled, true);
}

/// The size of an uncompressed tile over that of the average one, in 16.16 fixed point; 0 when unknown.
uint64_t calcCompressionRatio(const C2VideoPKCMStatsStruct& stats) {
    if (stats.bDataValid == 0 || stats.version < PKCM_2_0 || stats.version > PKCM_4_0) return 0;

    constexpr uint64_t kUncompressedTileBytes = 256;
    struct Bin {
        uint64_t tiles;
        uint64_t tileBytes;
    };
    const C2VideoPKCMStatsFieldStruct& counts = stats.pkcmStats;
    // Each row pairs a count with the bytes that such a tile takes. With 100 tiles of 128 bytes
    // and 100 of 256, there are 200 tiles and 38400 bytes, so the ratio is 200 * 256 * 65536 /
    // 38400 = 87381, about 1.33.
    const Bin bins[] = {{counts.nCRStatsTile32, 32},   {counts.nCRStatsTile64, 64},   {counts.nCRStatsTile96, 96},
                        {counts.nCRStatsTile128, 128}, {counts.nCRStatsTile160, 160}, {counts.nCRStatsTile192, 192},
                        {counts.nCRStatsTile256, 256}};
    uint64_t tiles = 0;
    uint64_t bytes = 0;
    for (const Bin& bin : bins) {
        tiles += bin.tiles;
        bytes += bin.tiles * bin.tileBytes;
    }
    // No bytes means that no tiles were counted, which would otherwise divide by zero. Multiplying
    // first keeps the fraction, and the product fits 64 bits for fewer than 2^40 tiles. Results
    // run from 65536 (1.0, all tiles of 256 bytes) to 524288 (8.0, all of 32).
    return bytes == 0 ? 0 : tiles * kUncompressedTileBytes * kFixedPointOne / bytes;
}

void configureCompressionRatio(ConfigureCall& call, const C2VideoPKCMStatsInfo::input& stats) {
    const uint64_t measured = calcCompressionRatio(stats);
    // Unknown statistics count as uncompressed, a ratio of 1.0, so the driver never receives the 0
    // that stands for unknown.
    const uint64_t ratio = measured != 0 ? measured : kFixedPointOne;
    KV2_LOGV(call.log, "Compression Ratio %lu", ratio);
    // Only a hint: the driver logs a refusal, and the frame is encoded all the same.
    call.driver.setCompressionRatio(ratio);
}

}  // namespace

// Types that need no condition share the request template and differ only in their pair of
// parameter and metadata type. AVG_QP can be asked for in two ways: by its own row here or through
// the subscribed indices.
ConfigureHandlers metadataHandlers() {
    static constexpr ConfigureHandler kHandlers[] = {
        onAny<configureCompressionRatio>(),
        onAny<configureTranscoderStats>(),
        onAny<configureSaliencyRoi>(),
        onAny<configureRegionRoi>(),
        onAny<configureMacroblockMapRoi>(),
        onAny<configureNpxMetadata>(),
        onAny<configureNpxStats>(),
        onAny<configureOutputFence>(),
        onAny<requestConcealedMacroblocks>(),
        onAny<requestInterlace>(),
        onAny<requestReferenceList>(),
        onAny<requestReorderDepth>(),
        onAny<requestSubscribedInfos>(),
        onAny<request<C2VideoHDRHistInfo::output, HDRHist>>(),
        onAny<request<C2VideoExtradataTSInfo::output, ExtradataTS>>(),
        onAny<request<C2VideoLTRInfo::output, LTRInfo>>(),
        onAny<request<C2VideoFrameRateInfo::output, FrameRate>>(),
        onAny<request<C2VideoFrameQPInfo::output, FrameQP>>(),
        onAny<request<C2StreamAverageQpInfo::output, AVG_QP>>(),
    };
    return kHandlers;
}

}  // namespace kv2
