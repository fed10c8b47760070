// How an encoder spends its bits.
#include <cmath>
#include <span>
#include <vector>

#include "CapsCommon.h"

namespace kv2::caps {

using Bitrate = C2StreamBitrateInfo::output;
using LayerBitrates = C2VideoTemporalLayerBitrateTuning::output;
using VendorRateControl = C2VideoBitRateModeExtTuning::output;

static C2Config::bitrate_mode_t toField(uint32_t mode) {
    return C2Config::bitrate_mode_t{mode};
}

static C2Uint32Value defaultOf(const Range& limits) {
    return {static_cast<uint32_t>(limits.defaultValue)};
}

namespace standard {

static C2R BitRateModeSetter(bool, C2P<RateControl>& me, const C2P<VendorRateControl>& vendorMode) {
    switch (static_cast<KVBitRateMode>(vendorMode->value)) {
        case KV_RC_MODE_UNSET: return C2_OK;
        case KV_RC_MODE_DISABLE: me->value = toField(RC_MODE_EXT_DISABLE); break;
        case KV_RC_MODE_LEGACY_VBR_VFR: me->value = toField(RC_MODE_VBR_VFR); break;
    }
    KV2_LOGD(kLog, "Re-mapped vendor bitrate mode: %s", Str(modeOf(me)));
    return C2_OK;
}

void BitRateModeHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    uint32_t preferred = RC_MODE_VBR_CFR;
    const auto modes = queryMenu(
        component, {RC_MODE_CBR_CFR, RC_MODE_CBR_VFR, RC_MODE_VBR_CFR, RC_MODE_VBR_VFR, RC_MODE_CQ}, &preferred);
    if (component.isHeic()) preferred = RC_MODE_CQ;
    offer("algo.bitrate-mode")
        .defaultValue({toField(preferred)})
        .supports(oneOf(modes))
        .hostFlags(kSendDefault)
        .setter(BitRateModeSetter);
    KV2_LOGV(kLog, "BitRateModeHelper: modes");
    for (uint32_t mode : modes) KV2_LOGV(kLog, "        %s", Str(BitRateMode{mode}));
}

static C2R BitrateSetter(bool, C2P<Bitrate>& me) {
    if (!isTargetFeatureEnabled(kAllIntraFeature)) return C2_OK;
    if (const int fixed = targetPreset("private_enc_all_intra_bitrate").value_or(0); fixed != 0) {
        KV2_LOGD(kLog, "updating bitrate = %d due to allintra feature", me->value);
        me->value = fixed;
    }
    return C2_OK;
}

void BitrateHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    const Range bitrates = queryRange(component, {.min = 0, .max = 20'000'000, .defaultValue = 20'000'000});
    offer("coded.bitrate")
        .defaultValue(defaultOf(bitrates))
        .supports(range(bitrates))
        .hostFlags(kDynamic)
        .setter(BitrateSetter);
    logRange(bitrates);
}

constexpr auto ComplexityTuningSetter = acceptAnyValue;

void ComplexityTuningHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    const Range limits = queryRange(component, {.min = 0, .max = 100, .defaultValue = 100});
    offer("algo.complexity").defaultValue(defaultOf(limits)).supports(range(limits)).setter(ComplexityTuningSetter);
}

constexpr auto QualityTuningSetter = acceptAnyValue;

void QualityTuningHelper::declare(const Component& component) {
    if (!component.isEncoder() || !(component.isHevc() || component.isHeic())) return;
    const Range limits = queryRange(component, {.min = 1, .max = 100, .defaultValue = 50});
    offer("algo.quality").defaultValue(defaultOf(limits)).supports(range(limits)).setter(QualityTuningSetter);
    logRange(limits);
}

}  // namespace standard

namespace vendor {

constexpr auto BitRateModeExtSetter = acceptAnyValue;

void BitRateModeExtHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    uint32_t unusedDefault = KV_RC_MODE_UNSET;
    auto modes = queryMenu(component, {KV_RC_MODE_LEGACY_VBR_VFR}, &unusedDefault);
    modes.push_back(KV_RC_MODE_DISABLE);
    modes.push_back(KV_RC_MODE_UNSET);
    offer("crv-ext-enc-bitrate-mode")
        .defaultValue({KV_RC_MODE_UNSET})
        .supports(oneOf(modes))
        .setter(BitRateModeExtSetter);
    KV2_LOGV(kLog, "BitRateModeExtHelper: modes");
    for (uint32_t mode : modes) KV2_LOGV(kLog, "        %s", Str(KVBitRateMode{mode}));
}

constexpr auto PeakBitrateSetter = acceptAnyValue;

void PeakBitrateHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    const Range bitrates = queryRange(component, {.min = 0, .max = 22'000'000, .defaultValue = 20'000'000});
    offer("crv-ext-enc-peak-bitrate")
        .defaultValue({bitrates.defaultValue})
        .supports(range(bitrates))
        .setter(PeakBitrateSetter);
}

/// Gives each layer what its cumulative ratio adds to the one before. False if a ratio is invalid.
static bool distribute(uint32_t total, std::span<const float> ratios, std::span<uint32_t> bitrates) {
    float below = 0;
    for (uint32_t layer = 0; layer < ratios.size(); ++layer) {
        const float share = ratios[layer] - below;
        if (std::isnan(share) || share < 0) {
            return KV2_FAIL(kLog, false,
                            "Set temporal layers: invalid bitrate ratio for layer [%d]. Fallback to cumulative ratios",
                            layer);
        }
        bitrates[layer] = saturate<uint32_t>(std::ceil(share * static_cast<float>(total)));
        KV2_LOGD(kLog, "Set temporal layers: layer[%u] ratio = %u%% bitrate = %u (of %u)", layer,
                 saturate<uint32_t>(share * 100), bitrates[layer], total);
        below = ratios[layer];
    }
    return true;
}

static C2R TemporalLayerBitrateSetter(bool, C2P<LayerBitrates>& me, const C2P<TemporalLayering>& layering,
                                      const C2P<Bitrate>& total) {
    const auto ratios = layering->elements();
    const bool hasRatios =
        !ratios.empty() && ratios.size() == layering->layerCount && ratios.size() <= me->layerBitrates.size();
    me->layerCount = layering->layerCount;
    me->distributionEnabled = hasRatios && distribute(total->value, ratios, me->layerBitrates);
    return C2_OK;
}

void TemporalLayerBitrateHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("crv-ext-enc-temporal-layer-bitrate", kRequired | kPersistent | kHidden | kInternal)
        .field(&Param::layerCount, range(0, kMaxTemporalLayers))
        .field(&Param::distributionEnabled, range(0, 1))
        .field(mDefaultValue->layerBitrates.front(), range(0, kInt32Max))
        .hostFlags(kSendDefault | kDynamic)
        .setter(TemporalLayerBitrateSetter);
}

constexpr auto VBVDelaySetter = acceptAnyValue;

void VBVDelayHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    const Range delays = queryRange(component, {.min = 0, .max = 1000, .step = 500});
    offer("crv-ext-enc-vbvdelay").supports(range(delays)).setter(VBVDelaySetter);
    logRange(delays);
}

static C2R CACSetter(bool, C2P<C2VideoContentAdaptiveCodingTuning::output>& me) {
    KV2_LOGD(kLog, "%s: CAC Enable: %d", __func__, me->value);
    return C2_OK;
}

void CACHelper::declare(const Component& component) {
    if (!component.isEncoder() || component.isHeic()) return;
    offer("crv-ext-enc-content-adaptive-mode")
        .defaultValue({presetOrZero(kLog, "enc_bitrate_savings", "failed to read enc_bitrate_savings value")})
        .supports(range(CAC_DISABLE_ALL, CAC_ENABLE_ALL))
        .hostFlags(kSendDefault)
        .setter(CACSetter);
}

constexpr auto BitrateBoostSetter = acceptAnyValue;

void BitrateBoostHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("crv-ext-enc-bitrate-boost-margin").supports(range(0, 100)).setter(BitrateBoostSetter);
}

}  // namespace vendor

}  // namespace kv2::caps
