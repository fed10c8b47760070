// The group of pictures: sync frames, and the frames and references between them.
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "CapsCommon.h"

namespace kv2::caps {

using PFrameCount = C2VideoPFrameCountTuning::output;

/// One sync frame a second at the default frame rate.
constexpr uint32_t kDefaultPFrames = 29;
constexpr int64_t kMicrosecondsPerSecond = 1'000'000;

namespace standard {

constexpr auto SyncFrameRequestSetter = acceptAnyValue;

void SyncFrameRequestHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("coding.request-sync-frame").supports(onOrOff()).hostFlags(kDynamic).setter(SyncFrameRequestSetter);
}

static C2R SyncFrameIntervalSetter(bool, C2P<SyncFrameInterval>& me) {
    if (isTargetFeatureEnabled(kAllIntraFeature)) {
        me->value = 0;
        KV2_LOGD(kLog, "Setting syncFrameInterval to %d due to all intra", 0);
    }
    KV2_LOGD(kLog, "Setting syncFrameInterval = %ld", me->value);
    return C2_OK;
}

void SyncFrameIntervalHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("coding.sync-frame-interval")
        .defaultValue({component.isHeic() ? 0 : kMicrosecondsPerSecond})
        .supports(component.isHeic() ? oneOf({0}) : any())
        .hostFlags(kDynamic)
        .setter(SyncFrameIntervalSetter);
}

/// The first layer takes the P-frames and every other layer no B-frames, so that none of what was asked for stays.
static void useOnlyPFrames(std::span<C2GopLayerStruct> layers, uint32_t pFrames) {
    if (layers.empty()) return;
    layers.front() = {C2Config::P_FRAME, pFrames};
    std::ranges::fill(layers.subspan(1), C2GopLayerStruct{C2GopLayerStruct::kPAndBFrames, 0});
}

static uint32_t allowedBFrames(uint32_t requested, uint32_t pFrames) {
    const uint32_t layers = hierBLayerLimit(kLog, "Failed to read platform default max B-layer count");
    KV2_LOGD(kLog, "The client set max B-frame count %u", requested);
    if (layers == 0 || pFrames == 0) return 0;
    return std::min(requested, (1u << (layers - 1)) - 1);
}

static C2R GopSetter(bool, C2P<Gop>& me, const C2P<PFrameCount>& pFrames) {
    if (isTargetFeatureEnabled(kAllIntraFeature)) {
        useOnlyPFrames(me->elements(), 0);
        KV2_LOGD(kLog, "All intra feature enabled so setting p and b frame count to 0");
        return C2_OK;
    }
    for (C2GopLayerStruct& layer : me->elements()) {
        if (layer.type == C2GopLayerStruct::kPAndBFrames) layer.count = allowedBFrames(layer.count, pFrames->value);
        if (layer.type == C2Config::B_FRAME) {
            useOnlyPFrames(me->elements(), pFrames->value);
            return KV2_FAIL(kLog, C2_CORRUPTED, "Cannot accept fixed/strict B-frame count");
        }
    }
    for (C2GopLayerStruct& layer : me->elements()) {
        if (layer.type == C2Config::P_FRAME) layer.count = pFrames->value;
    }
    return C2_OK;
}

void GopHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    const C2GopLayerStruct layers[] = {{C2Config::P_FRAME, component.isHeic() ? 0 : kDefaultPFrames}, {}};
    offer("coding.gop").defaultElements(layers);
    const C2GopLayerStruct& layer = mDefaultValue->elements().front();
    field(layer.type, any()).field(layer.count, any()).hostFlags(kSendDefault | kDynamic).setter(GopSetter);
}

static C2R IntraRefreshSetter(bool, C2P<C2StreamIntraRefreshTuning::output>& me, const C2P<RateControl>& rateControl) {
    if (me->period >= 1 && isConstantBitrate(modeOf(rateControl))) {
        me->mode = C2Config::INTRA_REFRESH_ARBITRARY;
        KV2_LOGV(kLog, "IntraRefresh enabled: period=%f", me->period);
    } else {
        me->mode = C2Config::INTRA_REFRESH_DISABLED;
        KV2_LOGW(kLog, "IntraRefresh disabled: period=%f", me->period);
    }
    return C2_OK;
}

void IntraRefreshHelper::declare(const Component& component) {
    if (!component.isAvcOrHevcEncoder()) return;
    offer("coding.intra-refresh")
        .field(&Param::mode, oneOf({C2Config::INTRA_REFRESH_DISABLED, C2Config::INTRA_REFRESH_ARBITRARY}))
        .field(&Param::period, any())
        .setter(IntraRefreshSetter);
}

}  // namespace standard

namespace vendor {

constexpr uint32_t kEndlessPFrames = 0x0FFFFFFF;

static uint32_t pFramesBetweenSyncFrames(int64_t intervalUs, float frameRate) {
    if (intervalUs == 0 || frameRate == 0) return 0;
    if (intervalUs < 0 || intervalUs == std::numeric_limits<int64_t>::max()) return kEndlessPFrames;
    // An interval too long to count in the parameter's range is as good as endless.
    const double frames = std::ceil(static_cast<double>(intervalUs) / kMicrosecondsPerSecond * frameRate) - 1;
    return std::min(saturate<uint32_t>(frames), kEndlessPFrames);
}

static C2R PFrameCountSetter(bool, C2P<PFrameCount>& me, const C2P<SyncFrameInterval>& interval,
                             const C2P<FrameRate>& frameRate) {
    me->value = pFramesBetweenSyncFrames(interval->value, frameRate->value);
    KV2_LOGD(kLog, "Setting P-frame count = %d, syncFrameInterval = %ld, frameRate = %f", me->value, interval->value,
             frameRate->value);
    return C2_OK;
}

void PFrameCountHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("coded.p-frame-count", kPersistent | kHidden | kInternal)
        .defaultValue({component.isHeic() ? 0 : kDefaultPFrames})
        .supports(component.isHeic() ? oneOf({0}) : range(0, kEndlessPFrames))
        .setter(PFrameCountSetter);
}

constexpr auto IntraRefreshTypeSetter = acceptAnyValue;

void IntraRefreshTypeHelper::declare(const Component& component) {
    if (!component.isAvcOrHevcEncoder()) return;
    uint32_t preferred = INTRA_REFRESH_RANDOM;
    const auto types = queryMenu(component, {INTRA_REFRESH_RANDOM, INTRA_REFRESH_CYCLIC}, &preferred);
    offer("crv-ext-enc-intra-refresh-type")
        .defaultValue({IntraRefreshMode{preferred}})
        .supports(oneOf(types))
        .setter(IntraRefreshTypeSetter);
}

/// Long-term references are counted one by one, whatever step the driver reports.
static C2FieldSupportedValues everyValueOf(const Range& limits) {
    return range(limits.min, limits.max);
}

constexpr auto LTRCountSetter = acceptAnyValue;

void LTRCountHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    const Range counts = queryRange(component, {.min = 0, .max = 3});
    offer("crv-ext-enc-ltr-count").supports(everyValueOf(counts)).setter(LTRCountSetter);
    logRange(counts);
}

constexpr auto UseLTRRequestSetter = acceptAnyValue;

void UseLTRRequestHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    const Range masks = queryRange(component, {.min = 0, .max = 7});
    offer("crv-ext-enc-ltr").supports(everyValueOf(masks)).hostFlags(kDynamic).setter(UseLTRRequestSetter);
    KV2_LOGV(kLog, "UseLTRRequestHelper: min %#x max %#x step %#x default %#x", masks.min, masks.max, masks.step,
             masks.defaultValue);
}

constexpr auto MarkLTRRequestSetter = acceptAnyValue;

void MarkLTRRequestHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    const Range indices = queryRange(component, {.min = 0, .max = 2});
    offer("crv-ext-enc-ltr").supports(everyValueOf(indices)).hostFlags(kDynamic).setter(MarkLTRRequestSetter);
    logRange(indices);
}

}  // namespace vendor

}  // namespace kv2::caps
