// What an encoder does to a picture before it codes it.
#include "CapsCommon.h"

namespace kv2::caps::vendor {

constexpr auto RotationInputSetter = acceptAnyValue;

void RotationInputHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    const Range angles = queryRange(component, {.min = 0, .max = 270, .step = 90});
    offer("crv-ext-enc-preprocess-rotate").supports(range(angles)).setter(RotationInputSetter);
    logRange(angles);
}

static C2R MirrorRequestSetter(bool, C2P<Mirror>& me, const C2P<Rotation>& rotation) {
    if (isTargetFeatureEnabled(kFlipFeature) || me->flip == Kv2MirrorNone || rotation->angle == 0) return C2_OK;
    me->flip = Kv2MirrorNone;
    return KV2_FAIL(kLog, me.badValue(me->flip),
                    "Flip cannot be supported along with rotation for no VPSS hardware support!");
}

void MirrorRequestHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("crv-ext-enc-preprocess-mirror")
        .supports(oneOf({Kv2MirrorVertical, Kv2MirrorBoth, Kv2MirrorHorizontal, Kv2MirrorNone}))
        .setter(MirrorRequestSetter);
}

constexpr auto DownScalarSettingSetter = acceptAnyValue;

void DownScalarSettingHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    constexpr Range kFallback{.min = 64, .max = 4096, .step = 16};
    const SizeRanges sizes = querySizes(component, Param::kIndex, {kFallback, kFallback}, FailureLine::RangesFailed);
    offer("crv-ext-down-scalar")
        .defaultValue({kNoDownscaling, kNoDownscaling})
        .field(&Param::outputWidth, range(sizes.width))
        .field(&Param::outputHeight, range(sizes.height))
        .setter(DownScalarSettingSetter);
    KV2_LOGV(kLog, "DownScalarSettingHelper: min [%u %u] max [%u %u] default [%u %u]", sizes.width.min,
             sizes.height.min, sizes.width.max, sizes.height.max, kNoDownscaling, kNoDownscaling);
}

constexpr auto BlurInfoSetter = acceptAnyValue;

void BlurInfoHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("crv-ext-enc-blurinfo").supports(range(0, kInt32Max)).setter(BlurInfoSetter);
}

constexpr auto ColorSpaceConversionSetter = acceptAnyValue;

void ColorSpaceConversionHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    const bool enabled = isFeatureOn(kLog, "enc_csc_enable", "CSC enabled via target spec json");
    offer("crv-ext-enc-colorspace-conversion")
        .defaultValue({static_cast<int32_t>(enabled ? CSC_ENABLE_ALL : CSC_DISABLE_ALL)})
        .supports(oneOf({CSC_DISABLE_ALL, CSC_ENABLE_ALL, CSC_ENABLE_8BIT, CSC_ENABLE_10BIT}))
        .definedAfter<C2StreamColorAspectsInfo::input>()
        .hostFlags(sendDefaultIf(enabled))
        .setter(ColorSpaceConversionSetter);
}

}  // namespace kv2::caps::vendor
