// Temporal layers, and the conditions under which some of them may be B-frames.
#include <algorithm>
#include <bit>
#include <optional>
#include <span>

#include "CapsCommon.h"

namespace kv2::caps {

using BFramesAllowed = C2VideoBFramePreconditionsSetting::output;
using HierBAllowed = C2VideoHierBPreconditionsSetting::output;
using SingleBAllowed = C2VideoSingleNonRefBPreconditionsSetting::output;

namespace standard {

using Layers = C2TemporalLayeringStruct;

namespace {

/// The kinds of B-frame that a session may use.
struct BFrameKinds {
    bool single;
    bool hierarchical;
};

}  // namespace

static void bringIntoRange(Layers& layers) {
    if (layers.layerCount < layers.bLayerCount) {
        KV2_LOGE(kLog, "Invalid Temporal layer count");
        layers = {};
    }
    layers.layerCount = std::min(layers.layerCount, kMaxTemporalLayers);
    layers.bLayerCount = std::min(layers.bLayerCount, layers.layerCount);
}

static uint32_t pLayersOf(const Layers& layers) {
    return layers.layerCount - layers.bLayerCount;
}

static Layers onlyBLayers(uint32_t count) {
    return {count, count};
}

static C2R settleForPLayers(Layers& layers, const char* reason) {
    if (layers.bLayerCount != 0) KV2_LOGD(kLog, "%s", reason);
    layers = {pLayersOf(layers), 0};
    KV2_LOGD(kLog, "Temporal P layer count set to[%u] B layer count[%u]", layers.layerCount, layers.bLayerCount);
    return C2_OK;
}

/// A camera recording that asks for nothing gets as many B layers as it may have.
static Layers nativeRecordingDefault(BFrameKinds allowed, uint32_t maxBLayers) {
    if (allowed.hierarchical && maxBLayers != 0) return onlyBLayers(maxBLayers);
    return onlyBLayers(allowed.single ? 1 : 0);
}

static void reduceToSingleB(Layers& layers) {
    layers = {pLayersOf(layers) + 1, 1};
    KV2_LOGD(kLog, "Preconditions is not satisfied!, so updated layer count as P[%u] B[%u]", pLayersOf(layers),
             layers.bLayerCount);
}

/// A GOP without B-frames removes the B layers; one with them supplies the layers, if none were asked for.
static void followGop(Layers& layers, std::span<const C2GopLayerStruct> gop, BFrameKinds allowed) {
    for (const C2GopLayerStruct& layer : gop) {
        if (layer.type != C2GopLayerStruct::kPAndBFrames) continue;
        if (layer.count == 0) {
            layers = {pLayersOf(layers), 0};
        } else if (layers.layerCount == 0) {
            const auto depth = static_cast<uint32_t>(std::bit_width(uint64_t{layer.count} + 1) - 1);
            layers = onlyBLayers(allowed.hierarchical ? std::min(depth, kMaxTemporalLayers) : 1);
        }
    }
}

static void logOutcome(const Layers& layers, std::span<const C2GopLayerStruct> gop, BFrameKinds allowed, bool native) {
    uint32_t pFrames = 0;
    for (const C2GopLayerStruct& layer : gop) {
        if (layer.type == C2Config::P_FRAME) pFrames = layer.count;
    }
    uint32_t bFrames = allowed.single ? 1 : 0;
    if (layers.bLayerCount >= 2 && allowed.hierarchical) {
        bFrames = (1u << layers.bLayerCount) - 1;
    } else if (layers.bLayerCount == 0 && !native) {
        bFrames = 0;
        KV2_LOGD(kLog, "Default enablement of B-frame not allowed for the session");
    }
    KV2_LOGD(kLog, "Temporal Layer count P[%u] B[%u]", pLayersOf(layers), layers.bLayerCount);
    KV2_LOGD(kLog, "Setting P-frame count %u (unadjusted), max B-frame count %u", pFrames, bFrames);
}

static C2R TemporalLayeringSetter(bool, C2P<TemporalLayering>& me, const C2P<SingleBAllowed>& singleB,
                                  const C2P<HierBAllowed>& hierB, const C2P<NativeRecording>& native,
                                  const C2P<SuperFrame>&, const C2P<SyncFrameInterval>& syncInterval,
                                  const C2P<Gop>& gop) {
    Layers& layers = me->fields();
    KV2_LOGD(kLog, "Temporal total layer count[%u] B layer count[%u]", layers.layerCount, layers.bLayerCount);
    bringIntoRange(layers);

    const BFrameKinds allowed{singleB->value != C2_FALSE, hierB->value != C2_FALSE};
    if (!allowed.single && !allowed.hierarchical) {
        return settleForPLayers(layers, "Disabling bLayer, preconditions are not satisfied");
    }
    if (syncInterval->value == 0) {
        KV2_LOGD(kLog, "All I frame set, need to set P and B layer to 0");
        layers = {};
        return C2_OK;
    }
    const uint32_t limit = hierBLayerLimit(kLog, "Failed to read platform default B-layer count");
    if (limit == 0) return settleForPLayers(layers, "Disabling bLayer, bLayer encoding not supported!");
    const uint32_t maxBLayers = limit - 1;

    if (layers.layerCount == 0 && native->value) {
        layers = nativeRecordingDefault(allowed, maxBLayers);
    } else if (layers.bLayerCount != 0 && !allowed.hierarchical) {
        reduceToSingleB(layers);
    }
    followGop(layers, gop->elements(), allowed);
    layers.bLayerCount = std::min(layers.bLayerCount, maxBLayers);
    logOutcome(layers, gop->elements(), allowed, native->value);
    return C2_OK;
}

void TemporalLayeringHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("coding.temporal-layering")
        .field(&Param::layerCount, range(0, kMaxTemporalLayers))
        .field(&Param::bLayerCount, range(0, 4))
        .elements(range(0, 1, 0))
        .hostFlags(kSendDefault | kDynamic)
        .setter(TemporalLayeringSetter);
}

}  // namespace standard

namespace vendor {

constexpr auto BaseLayerRequestSetter = acceptAnyValue;

void BaseLayerRequestHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("crv-ext-enc-base-layer-pid").supports(range(0, 6)).setter(BaseLayerRequestSetter);
}

static bool codecHasBFrames(std::string_view mediaType, C2Config::profile_t profile) {
    const bool isMain = profile == C2Config::PROFILE_HEVC_MAIN || profile == C2Config::PROFILE_HEVC_MAIN_10;
    return mediaType == kMediaTypeAvc || (mediaType == kMediaTypeHevc && isMain);
}

static C2R BFramePreconditionsSetter(bool, C2P<BFramesAllowed>& me, const C2P<RateControl>& rateControl,
                                     const C2P<C2VideoLTRCountSetting::input>& ltr,
                                     const C2P<BaseOutputMediaType>& mediaType, const C2P<BaseProfileLevel>& base,
                                     const C2P<SuperFrame>& superFrame) {
    me->value = C2_FALSE;
    if (!codecHasBFrames(textOf(mediaType), base->profile)) {
        KV2_LOGD(kLog, "B-frame supported for HEVC(8/10 bit) or AVC only");
    } else if (modeOf(rateControl) != RC_MODE_VBR_CFR) {
        KV2_LOGD(kLog, "Bitrate control mode [=%u]. It must be VBR for B-frame enablement", rateControl->value);
    } else if (ltr->numLtrFrames != 0) {
        KV2_LOGD(kLog, "B-frame disabled with LTR!");
    } else if (superFrame->value > 1) {
        KV2_LOGD(kLog, "B-frame disabled with super frame!");
    } else {
        me->value = C2_TRUE;
    }
    return C2_OK;
}

void BFramePreconditionsHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("crv-ext-enc-b-frame-preconditions").supports(range(C2_FALSE, C2_TRUE)).setter(BFramePreconditionsSetter);
}

namespace {

/// What one kind of B-frame can cope with. The limits but the last are presets of the target.
struct BFrameLimits {
    const char* kind;
    std::string_view width;
    std::string_view macroblocksPerSecond;
    std::string_view macroblocksPerFrame;
    std::optional<uint32_t> frameRate;
};

}  // namespace

constexpr BFrameLimits kSingleBLimits{"SingleNonRefB", "private_enc_single_nonref_b_max_width",
                                      "private_enc_single_nonref_b_max_mbs_per_sec",
                                      "private_enc_single_nonref_b_max_mbs_per_frame"};
constexpr BFrameLimits kHierBLimits{"HierB", "private_enc_hier_b_max_width", "private_enc_hier_b_max_mbs_per_sec",
                                    "private_enc_hier_b_max_mbs_per_frame", 60};

/// A negative preset sets no limit.
static bool exceedsPreset(uint64_t measure, std::string_view key, const char* failure) {
    const int32_t limit = presetOrZero(kLog, key, failure);
    return limit >= 0 && measure > static_cast<uint64_t>(limit);
}

static c2_bool_t allows(const BFrameLimits& limits, bool preconditions, float frameRate, float operatingRate,
                        const C2PictureSizeStruct& size) {
    const uint32_t rate = saturate<uint32_t>(std::max(frameRate, operatingRate));
    const uint32_t perFrame = saturate<uint32_t>(uint64_t{size.width} * size.height / kPixelsPerMacroblock);
    const uint64_t perSecond = uint64_t{perFrame} * rate;

    if (!preconditions) {
        KV2_LOGD(kLog, "%s is disabled, pre-condition not satisfied!", limits.kind);
    } else if (exceedsPreset(size.width, limits.width, "Failed to read platform default max picture width")) {
        KV2_LOGD(kLog, "Disble b-frame as picture width [=%u] exceeds max allowed!", size.width);
    } else if (exceedsPreset(perSecond, limits.macroblocksPerSecond,
                             "Failed to read platform default max MBs per second")) {
        KV2_LOGD(kLog, "Disble b-frame as MBs per second [=%u] exceeds maximum allowed!",
                 saturate<uint32_t>(perSecond));
    } else if (exceedsPreset(perFrame, limits.macroblocksPerFrame,
                             "Failed to read platform default max MBs per frame")) {
        KV2_LOGD(kLog, "Disble b-frame as MBs per frame [=%u] exceeds maximum allowed!", perFrame);
    } else if (limits.frameRate && rate > *limits.frameRate) {
        KV2_LOGD(kLog, "Disble b-frame as input-rate [%g] exceeds maximum allowed!!", static_cast<double>(rate));
    } else {
        return C2_TRUE;
    }
    return C2_FALSE;
}

static C2R SingleNonRefBPreconditionsSetter(bool, C2P<SingleBAllowed>& me, const C2P<BFramesAllowed>& bFrames,
                                            const C2P<FrameRate>& frameRate,
                                            const C2P<C2OperatingRateTuning>& operatingRate,
                                            const C2P<InputSize>& size) {
    me->value = allows(kSingleBLimits, bFrames->value, frameRate->value, operatingRate->value, *size);
    return C2_OK;
}

void SingleNonRefBPreconditionsHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("crv-ext-enc-single-non-ref-b-preconditions")
        .supports(range(C2_FALSE, C2_TRUE))
        .setter(SingleNonRefBPreconditionsSetter);
}

static C2R HierBPreconditionsSetter(bool, C2P<HierBAllowed>& me, const C2P<BFramesAllowed>& bFrames,
                                    const C2P<FrameRate>& frameRate, const C2P<C2OperatingRateTuning>& operatingRate,
                                    const C2P<InputSize>& size) {
    me->value = allows(kHierBLimits, bFrames->value, frameRate->value, operatingRate->value, *size);
    return C2_OK;
}

void HierBPreconditionsHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("crv-ext-enc-hier-b-preconditions").supports(range(C2_FALSE, C2_TRUE)).setter(HierBPreconditionsSetter);
}

}  // namespace vendor

}  // namespace kv2::caps
