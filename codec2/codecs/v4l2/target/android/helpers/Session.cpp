// How a session is run: its priority, its latency and its delays.
#include <limits>

#include "CapsCommon.h"

namespace kv2::caps {

using CriticalPriority = C2VideoCriticalPrioritySetting;
using InputDelay = C2PortActualDelayTuning::input;
using ReserveDuration = C2VideoReserveDurationSetting;

namespace standard {

static C2R prioritySetter(bool, C2P<C2RealTimePriorityTuning>& me) {
    KV2_LOGD(kLog, "prioritySetter: client set priority = %d\n", me->value);
    return C2_OK;
}

void RealTimePriorityHelper::declare(const Component&) {
    offer("algo.priority")
        .defaultValue({-1})
        .supports(range(std::numeric_limits<int32_t>::min(), 0))
        .setter(prioritySetter);
}

constexpr auto LowLatencyModeSetter = acceptAnyValue;

void LowLatencyModeTuning::declare(const Component& component) {
    if (!component.isLowLatency()) return;
    offer("algo.low-latency").supports(offOrOn()).hostFlags(kSendDefault).setter(LowLatencyModeSetter);
}

static C2R ActualInputDelaySetter(bool, C2P<InputDelay>& me, const C2P<TemporalLayering>& layering) {
    constexpr uint32_t kFramesInProgress = 2;
    if (layering->bLayerCount == 0) return C2_OK;
    // The layering's setter leaves no more than six B layers.
    me->value = (1u << (layering->bLayerCount - 1)) + kFramesInProgress;
    KV2_LOGD(kLog, "input delay updated to %d", me->value);
    return C2_OK;
}

constexpr auto ActualInputDelayEmptySetter = acceptAnyValue;

void ActualInputDelayHelper::declare(const Component& component) {
    if (component.isEncoder()) {
        offer("input.delay").supports(range(0, 10)).setter(ActualInputDelaySetter);
    } else {
        offer("input.delay").supports(equalTo(0)).setter(ActualInputDelayEmptySetter);
    }
}

// Even a decoder looks for the layering, and so logs that it is missing.
void ActualInputDelayHelper::defineParam(ParamRef ref, const Dependencies& dependencies, Definitions* params) {
    if (dependencies.size() != mDependencies.size()) return;
    if (defineWith(bind(ActualInputDelaySetter), ref, dependencies, params)) return;
    defineWith(bind(ActualInputDelayEmptySetter), ref, dependencies, params);
}

constexpr auto ActualOutputDelaySetter = acceptAnyValue;

void ActualOutputDelayHelper::declare(const Component& component) {
    constexpr uint32_t kEncoderDelay = 4;
    constexpr uint32_t kMaxDecoderDelay = 18;
    offer("output.delay")
        .defaultValue({component.isEncoder() ? kEncoderDelay : 0})
        .supports(range(0, component.isEncoder() ? kEncoderDelay : kMaxDecoderDelay))
        .setter(ActualOutputDelaySetter);
}

constexpr auto RequestedPipelineDelayTuningSetter = acceptAnyValue;

void RequestedPipelineDelayTuningHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("algo.delay").defaultValue({4}).supports(range(0, 20)).setter(RequestedPipelineDelayTuningSetter);
    KV2_LOGE(kLog, "RequestedPipelineDelayTuning - latency set %u", mDefaultValue->value);
}

constexpr auto SubscribedParamTuningSetter = acceptAnyValue;

void SubscribedParamTuningHelper::declare(const Component&) {
    offer("output.subscribed-indices").supports(any()).setter(SubscribedParamTuningSetter);
}

}  // namespace standard

namespace vendor {

constexpr auto LowLatencySettingSetter = acceptAnyValue;

void LowLatencySettingHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("crv-ext-enc-low-latency").supports(offOrOn()).setter(LowLatencySettingSetter);
}

constexpr auto CriticalSessionPrioritySetter = acceptAnyValue;

void CriticalSessionPriorityHelper::declare(const Component& component) {
    if (!component.isEncoder() || component.isHeic()) return;
    offer("crv-ext-critical-session-priority", kRequired | kPersistent | kHidden)
        .supports(offOrOn())
        .setter(CriticalSessionPrioritySetter);
}

static C2R ReserveDurationSetter(bool, C2P<ReserveDuration>& me, const C2P<CriticalPriority>& critical) {
    if (!critical->value) {
        KV2_LOGD(kLog, "Critical priority is not set");
        me->value = 0;
    }
    KV2_LOGD(kLog, "Setting reserve duration %u", me->value);
    return C2_OK;
}

void ReserveDurationHelper::declare(const Component& component) {
    if (!component.isEncoder() || component.isHeic()) return;
    offer("crv-ext-reserve-duration", kRequired | kPersistent | kHidden)
        .supports(any())
        .hostFlags(kReservation)
        .setter(ReserveDurationSetter);
}

constexpr auto CpuAffinitySetSetter = acceptAnyValue;

void CpuAffinitySetHelper::declare(const Component&) {
    const uint32_t mask = targetPreset("private_cpuaffinity_set").value_or(0);
    offer("crv-ext-cpu-affinity-set-mask", kRequired | kPersistent | kHidden)
        .defaultValue({mask})
        .supports(any())
        .setter(CpuAffinitySetSetter);
}

constexpr auto NativeRecordingSetter = acceptAnyValue;

void NativeRecordingHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("crv-ext-enc-info-native_recording").supports(offOrOn()).setter(NativeRecordingSetter);
}

constexpr auto SuperFrameSetter = acceptAnyValue;

void SuperFrameHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("crv-ext-enc-super-frame", kPersistent | kHidden)
        .defaultValue({1})
        .supports(range(1, 32))
        .setter(SuperFrameSetter);
}

constexpr auto AVTimerTimestampsSetter = acceptAnyValue;

void AVTimerTimestampsHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("crv-ext-enc-timestamp-source-avtimer")
        .field(&Param::enable, offOrOn())
        .field(&Param::timestamp, range(0, std::numeric_limits<uint64_t>::max()))
        .setter(AVTimerTimestampsSetter);
}

}  // namespace vendor

}  // namespace kv2::caps
