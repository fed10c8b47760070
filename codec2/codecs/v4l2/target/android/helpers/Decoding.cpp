// A decoder's modes, and the ways in which it can hand pictures out early.
#include "CapsCommon.h"

namespace kv2::caps {

using DecodeOrder = C2VideoPictureOrderTuning::output;
using EarlyNotify = C2VideoEarlyNotifySetting::input;
using OutputFences = C2VideoOutputSwFenceEnableInfo::output;

namespace vendor {

// Offers a decoder's modes and the chain that reports a picture before it is complete. Each
// declare() tests the kind of decoder, and some also ask the driver whether it has a usable
// control. The chain has an order: picture-order output and software fences must both be on before
// a number of early notifications is accepted, and that number, with the input height, then yields
// the lines per notification. Target presets can turn the first two on by default.
constexpr auto ThumbnailModeSetter = acceptAnyValue;

void ThumbnailModeHelper::declare(const Component& component) {
    if (!component.isDecoder()) return;
    offer("crv-ext-dec-thumbnail-mode").supports(offOrOn()).setter(ThumbnailModeSetter);
}

constexpr auto DecHeifModeSetter = acceptAnyValue;

void DecHeifModeHelper::declare(const Component& component) {
    if (!component.isDecoder()) return;
    offer("crv-ext-dec-heif-mode").supports(offOrOn()).setter(DecHeifModeSetter);
}

static C2R TimeStampReorderingSetter(bool, C2P<C2VideoTimestampReorderSetting::output>& me,
                                     const C2P<C2SecureModeTuning>& secure) {
    // A secure session overrides the client: reordering is switched off, yet the setter succeeds.
    if (secure->value == C2Config::SM_READ_PROTECTED) {
        KV2_LOGD(kLog, "TimeStampReorderingSetter: Disabling the config as session is secure");
        me->value = C2_FALSE;
    }
    return C2_OK;
}

void TimeStampReorderingHelper::declare(const Component& component) {
    if (!component.isPlainDecoder()) return;
    offer("crv-ext-dec-timestamp-reorder").supports(offOrOn()).setter(TimeStampReorderingSetter);
}

constexpr auto DropCorruptFrameSetter = acceptAnyValue;

void DropCorruptFrameHelper::declare(const Component& component) {
    if (!component.isPlainDecoder()) return;
    offer("crv-ext-dec-drop-corrupt").supports(offOrOn()).setter(DropCorruptFrameSetter);
}

constexpr auto PictureOrderOutputSetter = acceptAnyValue;

void PictureOrderOutputHelper::declare(const Component& component) {
    if (!component.isDecoder()) return;
    // The preset decides both the default value and whether that default is sent to the host. Off
    // and on remain supported either way.
    const bool enabled =
        isFeatureOn(kLog, "debug_private_dec_picture_order", "Picture Order enabled via target spec json");
    offer("crv-ext-dec-picture-order")
        .defaultValue({enabled})
        .supports(offOrOn())
        .hostFlags(sendDefaultIf(enabled))
        .setter(PictureOrderOutputSetter);
}

constexpr auto VideoOutputSwFenceEnableSetter = acceptAnyValue;

void VideoOutputSwFenceEnableHelper::declare(const Component& component) {
    if (!component.isLowLatencyDecoder()) return;
    // As with picture order, one preset governs the default and its sending.
    const bool enabled = isFeatureOn(kLog, "debug_private_dec_sw_fence", "SW Fence enabled via target spec json");
    offer("crv-ext-output-sw-fence-enable")
        .defaultValue({enabled ? C2_TRUE : C2_FALSE})
        .supports(onOrOff())
        .hostFlags(sendDefaultIf(enabled))
        .setter(VideoOutputSwFenceEnableSetter);
}

/// The range of a control that the driver lacks, or has only to keep it off.
constexpr Range kNoRange{};

static bool isUsable(const Range& control, const char* feature) {
    // Only the range 0 to 0 counts as missing; 0 to 1 passes, and so does a range with a negative
    // minimum. On failure the macro logs and yields its second argument, false.
    if (control.min != 0 || control.max != 0) return true;
    return KV2_FAIL(kLog, false, "%s feature is not supported!", feature);
}

constexpr auto SliceModeDecodeSettingSetter = acceptAnyValue;

void SliceModeDecodeSettingHelper::declare(const Component& component) {
    // The kind is tested first, so the driver is not queried for other decoders. With kNoRange as
    // the fallback, a control that the driver lacks ends in no offer.
    if (!component.isLowLatencyDecoder() || !isUsable(queryRange(component, kNoRange), "Slice decode")) return;
    offer("crv-ext-dec-slice-delivery-mode").supports(offOrOn()).setter(SliceModeDecodeSettingSetter);
}

constexpr auto EndOfPictureSettingSetter = acceptAnyValue;

void EndOfPictureSettingHelper::declare(const Component& component) {
    if (!component.isDecoder()) return;
    offer("crv-ext-dec-end-of-picture").supports(offOrOn()).setter(EndOfPictureSettingSetter);
}

static C2R EarlyNotifySetter(bool, C2P<EarlyNotify>&, const C2P<DecodeOrder>& order, const C2P<OutputFences>& fences) {
    // The requested number plays no part: while either prerequisite is off, even 0 is refused with
    // C2_BAD_STATE.
    if (order->enable && fences->value) return C2_OK;
    return KV2_FAIL(kLog, C2_BAD_STATE, "Early nofity can't be enabled, either SWFences or picture order is disabled");
}

void EarlyNotifyHelper::declare(const Component& component) {
    if (!component.isLowLatencyDecoder()) return;
    // The driver's range only decides whether the parameter is offered; the supported values are
    // the fixed 0 to 10 below.
    if (!isUsable(queryRange(component, kNoRange, "EarlyNotifySettingHelper"), "Early Notify")) return;
    offer("crv-ext-dec-early-notify").supports(range(0, 10)).setter(EarlyNotifySetter);
}

static uint32_t lineAlignment() {
    constexpr uint32_t kDefaultAlignment = 256;
    const int preset = targetPreset("private_early_notify_alignment_size").value_or(0);
    // A preset that is absent, zero or negative falls back to 256, with a log entry.
    if (preset > 0) return preset;
    return KV2_FAIL(kLog, kDefaultAlignment, "Failed to alignment value for early notify line count");
}

static C2R EarlyNotifyLineCountSetter(bool, C2P<C2VideoEarlyNotifyLineCountInfo::input>& me,
                                      const C2P<EarlyNotify>& notifications, const C2P<InputSize>& size) {
    // The mask rounds correctly only if the alignment is a power of two, so a preset must be one.
    const uint32_t mask = lineAlignment() - 1;
    // With 0 or 1 notifications there is nothing to divide the picture into. Leaving here keeps
    // the value as it was and avoids a division by zero.
    if (notifications->value < 2) return C2_OK;
    const uint32_t lines = size->height / notifications->value;
    // Rounds up to the alignment and replaces whatever the client set. A height of 1080 with 4
    // notifications gives 270 lines; at an alignment of 256, 270 + 255 = 525 is cut to 512.
    me->value = saturate<int32_t>((lines + mask) & ~mask);
    KV2_LOGD(kLog, "EarlyNotify lineCount Setter, count = %d", me->value);
    return C2_OK;
}

void EarlyNotifyLineCountHelper::declare(const Component& component) {
    if (!component.isLowLatencyDecoder()) return;
    // Unlike the notification count, this range is kept, as it also supplies the supported values.
    const Range lines = queryRange(component, kNoRange, "EarlyNotifyLineCountInfoHelper");
    if (!isUsable(lines, "Early Notify")) return;
    offer("crv-ext-dec-early-notify", kRequired | kPersistent | kHidden)
        .supports(range(lines))
        .setter(EarlyNotifyLineCountSetter);
}

}  // namespace vendor

}  // namespace kv2::caps
