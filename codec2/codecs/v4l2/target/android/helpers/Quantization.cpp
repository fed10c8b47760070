// Quantisation parameters: their limits, their first values, and fixed ones.
#include <array>

#include "CapsCommon.h"
#include "PixFormat.h"

namespace kv2::caps {

using ChromaQpOffset = C2VideoChromaQPOffsetSetting::output;

constexpr Range kFallbackQps{.min = kLowestTenBitQp, .max = kHighestQp};

namespace standard {

constexpr auto QPRangeSetter = acceptAnyValue;

void QPRangeHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    constexpr std::array kTypes{C2Config::I_FRAME, C2Config::P_FRAME, C2Config::B_FRAME};
    constexpr size_t kRangeCount = 2 * kTypes.size();
    auto ranges = queryRanges(component, Param::kIndex, kRangeCount, kNoLimit, FailureLine::DeviceFailed);
    ranges.resize(kRangeCount, kFallbackQps);

    offer("coding.qp").defaultElements(std::array<C2PictureQuantizationStruct, kTypes.size()>{});
    for (size_t i = 0; i < kTypes.size(); ++i) {
        const Range& lowest = ranges[2 * i];
        const Range& highest = ranges[2 * i + 1];
        C2PictureQuantizationStruct& limits = mDefaultValue->elements()[i];
        limits = {kTypes[i], lowest.min, highest.max};
        field(limits.type, C2SupportedValueSet(kTypes.begin(), kTypes.end()))
            .field(limits.min, range(lowest.min, lowest.max))
            .field(limits.max, range(highest.min, highest.max));
    }
    hostFlags(kSendDefault).setter(QPRangeSetter);
}

}  // namespace standard

namespace vendor {

constexpr auto InitQPSetter = acceptAnyValue;

void InitQPHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    const auto qps = range(0, 100);
    offer("crv-ext-enc-initial-qp")
        .field(&Param::qpI, qps)
        .field(&Param::qpIEnable, onOrOff())
        .field(&Param::qpP, qps)
        .field(&Param::qpPEnable, onOrOff())
        .field(&Param::qpB, qps)
        .field(&Param::qpBEnable, onOrOff())
        .setter(InitQPSetter);
}

static C2R FrameQPSetter(bool, C2P<C2VideoFrameQPTuning::output>& me, const C2P<RateControl>& rateControl) {
    if (modeOf(rateControl) == RC_MODE_EXT_DISABLE) me->qpEnable = 1;
    KV2_LOGD(kLog, "Setting Frame-QP: I[%u] P[%u] B[%u]", me->value, me->value, me->value);
    return C2_OK;
}

void FrameQPHelper::declare(const Component& component) {
    if (!component.isEncoder() || component.isHeic()) return;
    const std::optional<Range> qps = requireRange(component, kFallbackQps);
    if (!qps) return;
    offer("crv-ext-enc-frame-qp").field(&Param::value, range(*qps)).hostFlags(kDynamic).setter(FrameQPSetter);
}

static C2R ChromaQpOffsetSetter(bool, C2P<ChromaQpOffset>& me, const C2P<InputPixelFormat>& format) {
    if (me->value != kNotSet) {
        me->finalValue = me->value;
    } else if (format->value != PixFormat::IMPLEMENTATION_DEFINED) {
        const char* key = isTenBitYuv(format->value) ? "enc_chroma_qp_offset_10_bit" : "enc_chroma_qp_offset_8_bit";
        me->finalValue = targetPreset(key).value_or(kNotSet);
    }
    KV2_LOGD(kLog, "%s: offset: %d (requested %d) : PixFmt: %s", __func__, me->finalValue, me->value,
             PixFormat::Str(format->value));
    return C2_OK;
}

void ChromaQPOffsetHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    const std::optional<Range> offsets = requireRange(component, {.min = -12, .max = 0});
    if (!offsets) return;
    offer("crv-ext-enc-chroma-qp-offset")
        .defaultValue({.value = kNotSet})
        .field(&Param::value, range(*offsets))
        .hostFlags(kSendDefault)
        .setter(ChromaQpOffsetSetter);
    logRange({offsets->min, offsets->max, offsets->step, kNotSet});
}

}  // namespace vendor

}  // namespace kv2::caps
