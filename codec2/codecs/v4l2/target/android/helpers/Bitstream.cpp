// The syntax of an encoder's bitstream: headers, slices and coding tools.
#include "CapsCommon.h"

namespace kv2::caps {

namespace standard {

// Offers an encoder's bitstream parameters by name, each with the values it supports and a setter
// that sees a new value. Every declare() first tests the component and returns without an offer
// where the parameter has no use. Most setters let the value stand. Those for slices counted in
// macroblocks and for the entropy mode correct it instead, reading the rate control or the profile
// that they take as a further argument.
constexpr auto PrependHeaderModeSetter = acceptAnyValue;

void PrependHeaderModeHelper::declare(const Component& component) {
    if (!component.isEncoder() || !(component.isAvc() || component.isHevc() || component.isHeic())) return;
    offer("output.buffers.prepend-header")
        .supports(oneOf({C2Config::PREPEND_HEADER_TO_NONE, C2Config::PREPEND_HEADER_ON_CHANGE,
                         C2Config::PREPEND_HEADER_TO_ALL_SYNC}))
        .hostFlags(kSendDefault)
        .setter(PrependHeaderModeSetter);
}

}  // namespace standard

namespace vendor {

static C2R SliceSizeByteModeSetter(bool, C2P<C2VideoSliceSizeByteModeTuning::output>& me) {
    // The spacing is counted in bits, whatever the names around it say, and is only logged here,
    // not changed.
    KV2_LOGD(kLog, "SliceSizeByteModeSetter : %d bits", me->resyncMarkerSpacingBits);
    return C2_OK;
}

void SliceSizeByteModeHelper::declare(const Component& component) {
    if (!component.isAvcOrHevcEncoder()) return;
    // The upper bound still fits a signed 32-bit number, whose largest value is 2,147,483,647.
    const Range sizes = queryRange(component, {.min = 0, .max = 2'000'000'000});
    offer("crv-ext-enc-error-correction").supports(range(sizes)).setter(SliceSizeByteModeSetter);
    logRange(sizes);
}

static C2R SliceSizeMBModeSetter(bool, C2P<C2VideoSliceSizeMBModeTuning::output>& me,
                                 const C2P<RateControl>& rateControl) {
    const BitRateMode mode = modeOf(rateControl);
    // Slices by macroblock count are kept for constant and variable bitrate and where rate control
    // is off. Any other mode drops the request.
    if (isConstantBitrate(mode) || isVariableBitrate(mode) || mode == RC_MODE_EXT_DISABLE) {
        KV2_LOGD(kLog, "SliceSizeMBModeSetter : %d Macroblocks %d Delivery Mode", me->spacing, me->deliveryMode);
    } else {
        // Clears spacing and delivery mode together, so no delivery mode is left without a slice
        // size. The setter still returns C2_OK, so a client learns of the change only from the
        // resulting value.
        me->fields() = {};
        KV2_LOGD(kLog, "SliceSizeMBModeSetter: Disabled, Unsupported for RC Mode %d", mode);
    }
    return C2_OK;
}

void SliceSizeMBModeHelper::declare(const Component& component) {
    if (!component.isAvcOrHevcEncoder()) return;
    const Range sizes = queryRange(component, {.min = 0, .max = 36864});
    // Spacing and delivery mode are separate fields of one parameter, so each gets its own
    // supported values.
    offer("crv-ext-enc-slice")
        .field(&Param::spacing, range(sizes))
        .field(&Param::deliveryMode, offOrOn())
        .setter(SliceSizeMBModeSetter);
    logRange(sizes);
}

constexpr auto DeblockFilterSetter = acceptAnyValue;

void DeblockFilterHelper::declare(const Component& component) {
    if (!component.isEncoder() || !component.isAvc()) return;
    offer("crv-ext-enc-deblock-filter")
        .supports(oneOf({Kv2AvcLoopFilterEnable, Kv2AvcLoopFilterDisable}))
        .hostFlags(kSendDefault)
        .setter(DeblockFilterSetter);
}

static C2R EntropyModeSetter(bool, C2P<C2VideoEntropyModeSetting::output>& me, const C2P<BaseProfileLevel>& base) {
    KV2_LOGD(kLog, "EntropyModeSetter called %u", me->value);
    const bool isBaseline =
        base->profile == C2Config::PROFILE_AVC_BASELINE || base->profile == C2Config::PROFILE_AVC_CONSTRAINED_BASELINE;
    // The comparison and the || bind before the ?:, so CAVLC results if it was asked for or if the
    // profile is a baseline one, which in H.264 has no CABAC. CABAC under Constrained Baseline
    // thus becomes CAVLC, while under Main it stays.
    me->value = me->value == ENTROPYMODE_CAVLC || isBaseline ? ENTROPYMODE_CAVLC : ENTROPYMODE_CABAC;
    return C2_OK;
}

void EntropyModeHelper::declare(const Component& component) {
    if (!component.isEncoder() || !component.isAvc()) return;
    offer("crv-ext-enc-entropy-mode").supports(oneOf({ENTROPYMODE_CAVLC, ENTROPYMODE_CABAC})).setter(EntropyModeSetter);
}

constexpr auto NalLengthBitStreamSetter = acceptAnyValue;

void NalLengthBitStreamHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("crv-ext-enc-nal-length-bs").supports(oneOf({0, 4})).setter(NalLengthBitStreamSetter);
}

constexpr auto AccessUnitDelimiterSetter = acceptAnyValue;

void AccessUnitDelimiterHelper::declare(const Component& component) {
    if (!component.isAvcOrHevcEncoder()) return;
    offer("crv-ext-enc-access-unit-delimiter").supports(offOrOn()).setter(AccessUnitDelimiterSetter);
}

constexpr auto VuiTimingInfoSetter = acceptAnyValue;

void VuiTimingInfoHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("crv-ext-enc-vui-timing-info").supports(offOrOn()).setter(VuiTimingInfoSetter);
}

}  // namespace vendor

}  // namespace kv2::caps
