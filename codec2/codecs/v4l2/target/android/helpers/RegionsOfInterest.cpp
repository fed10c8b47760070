// Regions of interest, given as rectangles or as a map of blocks.
#include "CapsCommon.h"

namespace kv2::caps {

using BlockMap = C2VideoROIMbmapInfo::input;
using Regions = C2VideoROIRegionInfo::input;

namespace vendor {

// The side of a coding block, as a power of two.
constexpr int8_t kAvcBlockBits = 4;
constexpr int8_t kHevcBlockBits = 5;

/// Warns of every obstacle, not only of the first.
static bool regionsArePossible(const char* setter, const C2P<Rotation>& rotation, const C2P<DownScalar>& scaled,
                               const C2P<BaseProfileLevel>& base, BitRateMode mode, bool modeAllowed) {
    const bool turned = rotation->angle == ROTATION_90 || rotation->angle == ROTATION_270;
    const bool downscaled = scaled->outputWidth != kNoDownscaling || scaled->outputHeight != kNoDownscaling;
    const bool tenBit = base->profile == C2Config::PROFILE_HEVC_MAIN_10;
    if (turned) KV2_LOGW(kLog, "%s: ROI-EXT can't enable with rotation %d degree", setter, rotation->angle);
    if (downscaled) KV2_LOGW(kLog, "%s: ROI-EXT can't enable with downscaling", setter);
    if (tenBit) KV2_LOGW(kLog, "%s: ROI-EXT can't enable with 10 bit encoding", setter);
    if (!modeAllowed) KV2_LOGW(kLog, "%s: ROI-EXT can't enable with rc mode %d", setter, mode);
    return !turned && !downscaled && !tenBit && modeAllowed;
}

static C2R ROIRegionInfoSetter(bool, C2P<Regions>& me, const C2P<InputSize>& size,
                               const C2P<BaseOutputMediaType>& mediaType, const C2P<Rotation>& rotation,
                               const C2P<DownScalar>& scaled, const C2P<BaseProfileLevel>& base,
                               const C2P<RateControl>& rateControl) {
    const BitRateMode mode = modeOf(rateControl);
    me->enable =
        regionsArePossible(__func__, rotation, scaled, base, mode, isConstantBitrate(mode) || isVariableBitrate(mode));
    me->inputWidth = size->width;
    me->inputHeight = size->height;
    if (textOf(mediaType) == kMediaTypeAvc) me->offsetBits = kAvcBlockBits;
    if (textOf(mediaType) == kMediaTypeHevc) me->offsetBits = kHevcBlockBits;
    KV2_LOGD(kLog, "%s: save input size wxh = %ux%u for internal use (offset %d bits)", __func__, me->inputWidth,
             me->inputHeight, me->offsetBits);
    return C2_OK;
}

void ROIRegionInfoHelper::declare(const Component& component) {
    if (!component.isAvcOrHevcEncoder()) return;
    offer("crv-ext-enc-roiinfo", kPersistent)
        .field(&Param::timestamp, any())
        .field(mDefaultValue->type.front(), any())
        .field(mDefaultValue->rectPayload.front(), any())
        .field(mDefaultValue->rectPayloadExt.front(), any())
        .field(&Param::inputWidth, any())
        .field(&Param::inputHeight, any())
        .field(&Param::offsetBits, oneOf({0, kAvcBlockBits, kHevcBlockBits}))
        .field(&Param::enable, offOrOn())
        .hostFlags(kPerFrameInfo)
        .setter(ROIRegionInfoSetter);
}

static C2R ROIMbmapInfoSetter(bool, C2P<BlockMap>& me, const C2P<Rotation>& rotation, const C2P<DownScalar>& scaled,
                              const C2P<BaseProfileLevel>& base, const C2P<RateControl>& rateControl) {
    const BitRateMode mode = modeOf(rateControl);
    const bool possible = regionsArePossible(__func__, rotation, scaled, base, mode, isVariableBitrate(mode));
    me->enable = possible && (me->enable != 0 || me->mbSideLength > 0);
    KV2_LOGD(kLog, "%s: ROI-EXT %s enabled", __func__, me->enable ? "is" : "is not");
    return C2_OK;
}

void ROIMbmapInfoHelper::declare(const Component& component) {
    if (!component.isAvcOrHevcEncoder()) return;
    constexpr int kNoBias = 128;
    offer("crv-ext-enc-roi-mbmap-info", kPersistent)
        .field(&Param::mbSideLength, oneOf({1 << (component.isAvc() ? kAvcBlockBits : kHevcBlockBits)}))
        .elements(range(kNoBias - 31, kNoBias + 30))
        .definedAfter<BaseOutputMediaType>()
        .hostFlags(kDynamic)
        .setter(ROIMbmapInfoSetter);
}

}  // namespace vendor

}  // namespace kv2::caps
