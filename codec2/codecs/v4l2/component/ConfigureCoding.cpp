// The structure of the coded stream: profile and level, pictures and their references, slices, headers.
#include <climits>

#include "ConfigureHandlers.h"
#include "KV2Utils.h"
#include "KV2V4l2Mappers.h"
#include "KV2VendorParams.h"

namespace kv2 {
namespace {

using v4l2::CompressedFmt;

// The two share their handling of the tier and of HDR10 metadata.
bool isHevcFamily(CompressedFmt codec) {
    return codec == CompressedFmt::HEVC || codec == CompressedFmt::HEIC;
}

// Needs both the HDR format and the ten-bit profile, which may arrive in either order or in
// separate calls. It is therefore asked twice: by configureProfile after a profile, and by
// configureHdr10Metadata after a format.
bool encodesHdr10(const ConfigureCall& call) {
    if (!call.isEncoder() || call.dolbyVision.isDolbyVision() || !isHevcFamily(call.codec())) return false;
    // One snapshot gives a format and a profile of the same moment; two separate reads could mix
    // old and new.
    const ConfigurationState state = call.config.snapshot();
    const auto format = state.mHdrFormat;
    const uint32_t driverProfile = state.mDriverProfile;
    const bool isHdr10 = format == KV2Config_compat::HDR10 || format == KV2Config_compat::HDR10_PLUS;
    const bool hasTenBits = driverProfile == V4L2_MPEG_VIDEO_HEVC_PROFILE_MAIN_10 ||
                            driverProfile == V4L2_MPEG_ZDRV_HEVC_PROFILE_MAIN_10_STILL_PICTURE;
    return isHdr10 && hasTenBits;
}

// May run again for the same session: enableMetadata keeps a repeated enable once, and subscribe
// ignores an index that it already has.
void enableHdr10Metadata(Configuration& config) {
    using enum v4l2::ExtradataTypes;
    config.enableMetadata({{Hdr10Plus, kSentWithInputs}, {SEI_HDR, kSentWithInputs}, {SEI_CLL, kSentWithInputs}});
    config.subscribe(C2StreamHdr10PlusInfo::input::kIndex);
    config.subscribe(C2StreamHdr10PlusInfo::output::kIndex);
    config.subscribe(C2StreamHdrStaticInfo::input::kIndex);
    config.subscribe(C2StreamHdrStaticInfo::output::kIndex);
}

/// False for a profile that the driver has no word for.
bool configureProfile(ConfigureCall& call, VideoProfileType profile) {
    const auto driverProfile = v4l2::KV2V4L2ProfileMapper::kMap.find(profile);
    if (!driverProfile) {
        call.fail("Could not find v4l2 equivalent for C2 Profile: %s", Str(profile));
        return false;
    }
    // The profile value and the control that carries it are looked up separately, because the
    // control depends on the codec. If either is missing, nothing is sent to the driver.
    const auto control = v4l2::KV2V4L2ProfileIdMapper::kMap.find(call.codec());
    if (!control) {
        call.fail("Could not find v4l2 equivalent Profile ID for C2 Profile");
        return false;
    }
    KV2_LOGD(call.log, "Configuring Profile : %s", Str(profile));
    const KV2Status status = call.driver.setProfileLevel(*control, driverProfile->value);
    call.check(status, "Failed to set Profile on output port");
    // Stored only once the driver has taken it, so after a refusal encodesHdr10 goes on judging by
    // the profile accepted before.
    if (status == KV2_OK) call.config.set(&ConfigurationState::mDriverProfile, driverProfile->value);
    if (encodesHdr10(call)) enableHdr10Metadata(call.config);
    // A refusal by the driver is recorded but still counts as true, so the level is tried all the
    // same.
    return true;
}

// A level or codec without a mapping returns KV2_BAD_VALUE. A refusal by the driver is only
// recorded through check, and the result is still KV2_OK.
KV2Status configureLevel(ConfigureCall& call, VideoLevelType level) {
    const auto driverLevel = v4l2::KV2V4L2LevelMapper::kMap.find(level);
    if (!driverLevel) {
        return KV2_FAIL(call.log, KV2_BAD_VALUE, "Could not find v4l2 equivalent for C2 Level: %s", Str(level));
    }
    // One mapped level holds both a tier and a value. Only this family is sent the tier, ahead of
    // the level itself.
    if (isHevcFamily(call.codec())) {
        call.check(call.driver.setTier(driverLevel->tier), "Failed to set Tier on output port");
    }

    const auto control = v4l2::KV2V4L2LevelIdMapper::kMap.find(call.codec());
    if (!control) return KV2_FAIL(call.log, KV2_BAD_VALUE, "Could not find v4l2 equivalent Level ID for C2 Level");
    KV2_LOGD(call.log, "Configuring Level: %s", Str(level));
    call.check(call.driver.setProfileLevel(*control, driverLevel->value), "Failed to set Level on output port");
    return KV2_OK;
}

KV2Status configureProfileLevel(ConfigureCall& call, const C2VideoBaseProfileLevelInfo::output& param) {
    KV2_LOGD(call.log, "Configuring Profile and level");
    // The profile goes first. When it has no mapping, configureProfile has recorded the failure
    // already, so the level is skipped and KV2_OK keeps it from being reported again.
    if (!hasOwnIndex(param) || !configureProfile(call, static_cast<VideoProfileType>(param.profile))) return KV2_OK;
    if (param.level != C2Config::LEVEL_UNUSED) return configureLevel(call, static_cast<VideoLevelType>(param.level));

    KV2_LOGV(call.log, "Level not set, no need to configure level to driver");
    return KV2_OK;
}

void configureGop(ConfigureCall& call, const C2StreamGopTuning::output& gop) {
    constexpr int kIdrPeriod = 1;
    KV2_LOGD(call.log, "Configuring C2StreamGopTuning");
    if (!hasOwnIndex(gop)) {
        KV2_LOGD(call.log, "invalid port for C2StreamGopTuning");
        return;
    }

    uint32_t pFrames = 0;
    uint32_t bFrames = 0;
    // A kind that is absent counts as 0, and the last layer of a kind wins. A single P_FRAME layer
    // of 29 gives 29 P-frames and 0 B-frames; layers of other types are passed over.
    for (const C2GopLayerStruct& layer : gop.elements()) {
        if (layer.type == C2Config::P_FRAME) pFrames = layer.count;
        if (layer.type == C2GopLayerStruct::kPAndBFrames) bFrames = layer.count;
    }
    KV2_LOGD(call.log, "Configuring GOP, nPframes=%d, nBframes=%d, nIDRPeriod=%d", pFrames, bFrames, kIdrPeriod);
    // Both counts can be set freely until the output queue streams. After that only the P count
    // may change: a stream begun with 1 B-frame accepts 59 P and 1 B, but a request for 29 P and 2
    // B is recorded as a failure and changes nothing.
    if (!call.driver.isOutputPortStreaming()) {
        call.check(call.driver.setIntraPeriod(pFrames, bFrames), "Failed to set intra period");
    } else if (bFrames != call.driver.getBFrames()) {
        // The stream goes on with the B-frames that it began with.
        call.fail("Failed to set intra period: %u B-frames cannot become %u while running", call.driver.getBFrames(),
                  bFrames);
    } else {
        // The B count is known to be equal here, so the P count alone is sent.
        call.check(call.driver.setIFrameInterval(pFrames), "Failed to set intra period");
    }
}

void configureSyncFrameRequest(ConfigureCall& call, const C2StreamRequestSyncFrameTuning::output& request) {
    // Only C2_TRUE asks for a frame; with another value the driver is still called, with false.
    const bool requested = request.value == C2_TRUE;
    KV2_LOGD(call.log, "Configuring sync frame request = %u", requested);
    call.check(call.driver.setSyncFrameRequest(requested), "Failed to set sync frame request");
}

void configureTemporalLayers(ConfigureCall& call, const C2StreamTemporalLayeringTuning::output& layers) {
    // A decoder passes over the setting without recording a failure.
    if (!call.isEncoder()) return;
    KV2_LOGD(call.log, "Configuring temporal layers PB Layers = %u, BLayers = %u", layers.layerCount,
             layers.bLayerCount);
    call.check(call.driver.setTemporalLayers(layers.layerCount, layers.bLayerCount), "Failed to set temporal layering");
}

void configureBaseLayer(ConfigureCall& call, const C2VideoBaseLayerTuning::output& pid) {
    KV2_LOGD(call.log, "Configuring BaseLayer PID = %u", pid.value);
    call.check(call.driver.setBaseLayerPid(pid.value), "Failed to set BaseLayer PID");
}

void configureIntraRefresh(ConfigureCall& call, const C2StreamIntraRefreshTuning::output& refresh) {
    // The disabled mode overrides whatever period came with it: disabled with a period of 30 sends
    // 0.
    const float period = refresh.mode != C2Config::INTRA_REFRESH_DISABLED ? refresh.period : 0;
    KV2_LOGD(call.log, "Configuring Intra refresh period = %f", period);
    // The period is a float, and a plain cast of one outside the range of uint32_t would be
    // undefined.
    call.check(call.driver.setIntraRefresh(saturate<uint32_t>(period)), "Failed to set Intra Refresh period");
}

void configureIntraRefreshType(ConfigureCall& call, const C2VideoIntraRefreshTypeSetting::output& type) {
    KV2_LOGD(call.log, "Configuring Intra refresh type : %d", type.value);
    call.check(call.driver.setIntraRefreshType(type.value), "Failed to set intra refresh type");
}

void configureLtrCount(ConfigureCall& call, const C2VideoLTRCountSetting::input& ltr) {
    KV2_LOGD(call.log, "setting LTR count %u", ltr.numLtrFrames);
    call.check(call.driver.setLTRCount(ltr.numLtrFrames), "setting LTR count failed");
}

void configureLtrUse(ConfigureCall& call, const C2VideoLTRUseTuning::input& ltr) {
    KV2_LOGD(call.log, "use LTR %u", ltr.useFrame);
    call.check(call.driver.setLTRUse(ltr.useFrame), "setting Use LTR failed");
}

void configureLtrMark(ConfigureCall& call, const C2VideoLTRMarkTuning::input& ltr) {
    KV2_LOGD(call.log, "mark LTR : %u", ltr.markFrame);
    call.check(call.driver.setLTRMark(ltr.markFrame), "setting golden frame failed");
}

KV2Status configureSlices(ConfigureCall& call, SliceMode mode, uint32_t size) {
    // The map is keyed by the driver's mode, so the search runs from the C2 mode back to its key.
    const auto driverMode = v4l2::KV2SliceModeMapper::kMap.findKey(mode);
    if (!driverMode) {
        return KV2_FAIL(call.log, KV2_BAD_VALUE, "Could not find v4l2 equivalent slice mode for C2 Slice Mode");
    }
    // A refusal here is recorded and KV2_OK still returned, so callers see an error only for a
    // mode without a mapping.
    call.check(call.driver.setMultiSliceConfig(*driverMode, size), "Failed to set Slice Spacing configs");
    return KV2_OK;
}

/// A spacing of 0 ends slices of its kind, which the device has to be told of only once it cuts pictures so.
KV2Status configureSingleSlice(ConfigureCall& call, SliceMode kind) {
    const auto driverMode = v4l2::KV2SliceModeMapper::kMap.findKey(kind);
    // The two slice handlers can both be called for one list. If the driver cuts by macroblocks, a
    // byte spacing of 0 must leave that alone, so only the kind now in force is ended.
    if (!driverMode || call.driver.getSliceMode() != *driverMode) return KV2_OK;
    KV2_LOGD(call.log, "Configuring a single slice");
    return configureSlices(call, SLICEMODE_DISABLE, 0);
}

KV2Status configureSlicesByBytes(ConfigureCall& call, const C2VideoSliceSizeByteModeTuning::output& slices) {
    // Rounding up keeps a small spacing from turning into 0, which would mean no slices: 1 to 8
    // bits give 1 byte, and 12001 bits give 1501 bytes. Only 0 bits give 0.
    const uint32_t bytes = divideRoundingUp<uint32_t>(slices.resyncMarkerSpacingBits, CHAR_BIT);
    if (bytes == 0) return configureSingleSlice(call, SLICEMODE_BYTE_COUNT);
    KV2_LOGD(call.log, "Configuring SliceSize in Byte mode");
    return configureSlices(call, SLICEMODE_BYTE_COUNT, bytes);
}

KV2Status configureSlicesByMacroblocks(ConfigureCall& call, const C2VideoSliceSizeMBModeTuning::output& slices) {
    if (slices.spacing == 0) {
        RETURN_IF_ERROR(configureSingleSlice(call, SLICEMODE_MB_COUNT));
        // Without a spacing, delivery by slice can only be switched off, and only if it is on. A
        // nonzero delivery mode is passed over here.
        if (slices.deliveryMode != 0 || !call.driver.isDeliveringSlices()) return KV2_OK;
        KV2_LOGD(call.log, "Configuring slice enc delivery mode %d", slices.deliveryMode);
        call.check(call.driver.setSliceDeliveryMode(false), "Failed to set Slice Delivery Mode");
        return KV2_OK;
    }
    KV2_LOGD(call.log, "Configuring SliceSize in MB mode");
    // Slices are set up before their delivery. A missing mapping ends the handler here, whereas a
    // refusal by the driver is only recorded and the delivery mode is still sent.
    RETURN_IF_ERROR(configureSlices(call, SLICEMODE_MB_COUNT, slices.spacing));

    KV2_LOGD(call.log, "Configuring slice enc delivery mode %d", slices.deliveryMode);
    call.check(call.driver.setSliceDeliveryMode(slices.deliveryMode != 0), "Failed to set Slice Delivery Mode");
    return KV2_OK;
}

void configureEntropyMode(ConfigureCall& call, const C2VideoEntropyModeSetting::output& param) {
    // Every value other than ENTROPYMODE_CAVLC selects CABAC, so no value is refused here.
    const auto mode = param.value == ENTROPYMODE_CAVLC ? V4L2_MPEG_VIDEO_H264_ENTROPY_MODE_CAVLC
                                                       : V4L2_MPEG_VIDEO_H264_ENTROPY_MODE_CABAC;
    KV2_LOGD(call.log, "Configuring Entropy Mode = %s", v4l2::Str(mode));
    call.check(call.driver.setEntropy(mode), "setting entropy mode failed");
}

void configureDeblockFilter(ConfigureCall& call, const C2VideoDeblockFilterTuning::output& param) {
    // The table registers this handler with onAny, so a parameter for the input port can arrive
    // too. It is dropped without counting as a failure.
    if (!hasOwnIndex(param)) {
        KV2_LOGD(call.log, "incoming deblock filter is set for input, ignoring");
        return;
    }

    const auto filter = static_cast<v4l2::DeblockFilter>(param.value);
    // The cast accepts any number, so the range is checked before the value reaches Str or the
    // driver. The comparison relies on DISABLED_AT_SLICE_BOUNDARY staying the highest enumerator;
    // one added above it would be refused.
    if (filter > v4l2::DeblockFilter::DISABLED_AT_SLICE_BOUNDARY) {
        KV2_LOGE(call.log, "Invalid deblock filter : %u", param.value);
        call.fail("Failed to set deblock filter");
        return;
    }
    KV2_LOGD(call.log, "Configuring deblock filter = %s", Str(filter));
    call.check(call.driver.setDeblockFilter(filter), "Failed to set deblock filter");
}

void configureHeaderMode(ConfigureCall& call, const C2PrependHeaderModeSetting& mode) {
    // The driver knows two modes only, so every value but PREPEND_HEADER_TO_NONE asks for prefixed
    // headers.
    const bool prefixed = mode.value != C2Config::PREPEND_HEADER_TO_NONE;
    KV2_LOGD(call.log, "Configuring %s CSD mode", prefixed ? "prefixed" : "separate");
    call.check(call.driver.setCSDMode(prefixed), "Failed to set header mode on output port");
}

void configureNalLength(ConfigureCall& call, const C2VideoNalLengthTuning::output& length) {
    KV2_LOGD(call.log, "Configuring video stream format- nal size %d", length.numBytes);
    call.check(call.driver.setNalSize(length.numBytes), "setting stream format- nal size failed");
}

void configureAccessUnitDelimiter(ConfigureCall& call, const C2VideoAccessUnitDelimiterTuning::output& delimiter) {
    KV2_LOGD(call.log, "Configuring AUDelimiter: %s", enableText(delimiter.value));
    call.check(call.driver.setAUDelimiter(delimiter.value), "Failed to set Acess Unit Delimiter");
}

void configureVuiTiming(ConfigureCall& call, const C2VideoVuiTimingInfoSetting::output& timing) {
    if (!call.isEncoder()) return;
    // Any nonzero value enables the timing info, unlike the sync frame request, which insists on
    // C2_TRUE.
    const bool enable = timing.value != C2_FALSE;
    KV2_LOGD(call.log, "Configuring vuiTimingInfo : %s", enable ? "Enabled" : "Disabled");
    call.check(call.driver.setVuiTimingInfo(enable), "Failed to set vui timing info");
}

}  // namespace

// Serves a list that brings the HDR format while the profile was stored by an earlier call. The
// new format has to be in the configuration before this runs, as encodesHdr10 reads it from there
// and not from the list.
void configureHdr10Metadata(ConfigureCall& call) {
    // A profile in this list has decided already.
    if (call.firstOfKey<C2StreamHdrFormatInfo::output>() != nullptr && encodesHdr10(call)) {
        enableHdr10Metadata(call.config);
    }
}

// Handlers under onAny can be given a parameter of another port, which is why those for profile,
// GOP and deblocking test hasOwnIndex themselves. A new handler that must tell the ports apart
// needs the same test if it is registered that way.
ConfigureHandlers codingHandlers() {
    static constexpr ConfigureHandler kHandlers[] = {
        onAny<configureProfileLevel>(),
        onAny<configureGop>(),
        on<configureSyncFrameRequest>(),
        on<configureTemporalLayers>(),
        on<configureBaseLayer>(),
        on<configureIntraRefresh>(),
        onAny<configureIntraRefreshType>(),
        on<configureLtrCount>(),
        on<configureLtrUse>(),
        on<configureLtrMark>(),
        on<configureSlicesByBytes>(),
        on<configureSlicesByMacroblocks>(),
        on<configureEntropyMode>(),
        onAny<configureDeblockFilter>(),
        on<configureHeaderMode>(),
        onAny<configureNalLength>(),
        onAny<configureAccessUnitDelimiter>(),
        on<configureVuiTiming>(),
    };
    return kHandlers;
}

}  // namespace kv2
