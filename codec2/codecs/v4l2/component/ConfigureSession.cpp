// How a session runs: its priority and protection, its latency, and what becomes of its frames.
#include <unistd.h>

#include <algorithm>

#include "ConfigureHandlers.h"
#include "CpuAffinity.h"
#include "KV2Trace.h"
#include "KV2VendorParams.h"

namespace kv2 {
namespace {

using State = ConfigurationState;

void configurePriority(ConfigureCall& call, const C2RealTimePriorityTuning& param) {
    // The host counts down from real time at 0, the driver up.
    const int32_t priority = param.value == INT32_MIN ? 1 : -param.value;
    // Both fields start out equal here, so code that changes one of them must not assume that the
    // other follows.
    call.config.update([&](State& state) { state.mPriority = state.mPriorityForBufferCount = priority; });
    KV2_LOGD(call.log, "Configuring Priority = %u", priority);
    call.check(call.driver.setPriority(priority), "Failed to set priority");
}

void configureCriticalPriority(ConfigureCall& call, const C2VideoCriticalPrioritySetting& critical) {
    KV2_LOGD(call.log, "Configuring critical priority = 0x%X", critical.value);
    call.check(call.driver.setCriticalPriority(critical.value), "Failed to set Critical Priority");
}

void configureReserveDuration(ConfigureCall& call, const C2VideoReserveDurationSetting& duration) {
    KV2_LOGD(call.log, "Configuring reserve duration = %d", duration.value);
    call.check(call.driver.setReserveDuration(duration.value), "Failed to set reserve duration");
}

KV2Status configureSecureMode(ConfigureCall& call, const C2SecureModeTuning& mode) {
    // Only read protection counts as secure; every other value asks the driver for the non-secure
    // mode.
    const bool secure = mode.value == C2Config::SM_READ_PROTECTED;
    KV2_LOGD(call.log, "Configuring secure mode : %s", secure ? "SECURE" : "NON-SECURE");
    // The refusal comes before the driver call, so the driver's mode stays as it was. The opposite
    // case passes: a secure variant may be set to non-secure.
    if (secure && !call.isSecureVariant()) {
        return KV2_FAIL(call.log, KV2_CANNOT_DO, "Codec does not accept secure mode setting !");
    }
    call.check(call.driver.setSecureMode(secure), "Failed to set secure mode on driver");
    return KV2_OK;
}

// Only records the mask and what the process had before; the pinning itself is not done here. A
// nonzero mCpuAffinity means that the original is already known, so a new mask then replaces the
// old one and nothing is measured again.
void configureCpuAffinity(ConfigureCall& call, const C2VideoCpuAffinitySetting::input& mask) {
    if (call.config.get(&State::mCpuAffinity) != 0) {
        call.config.set(&State::mCpuAffinity, mask.value);
        return;
    }

    const TraceSection trace(kTracePipeline, "SetCpuAffinity");
    KV2_LOGD(call.log, "Current process PID %d", getpid());
    // After a mask of 0 the process may still be pinned to an earlier one, which must not pass for the original.
    const uint32_t original = call.config.get(&State::mOriginalCpuAffinity) | getCpuAffinity(call.log);
    call.config.update([&](State& state) {
        state.mOriginalCpuAffinity = original;
        state.mCpuAffinity = mask.value;
    });
    KV2_LOGD(call.log, "original cpu affinity is %d, client set new affinity %d", original, mask.value);
}

v4l2::LowLatencyMode lowLatencyIf(bool enable) {
    return enable ? v4l2::LowLatencyMode::ENABLE : v4l2::LowLatencyMode::DISABLE;
}

void configureEncoderLowLatency(ConfigureCall& call, const C2VideoLowLatencySetting::input& param) {
    // Only 1 enables; any other value, such as 2, disables. Unlike the decoder's handler below,
    // this one keeps nothing in the state and reports a refusal.
    const v4l2::LowLatencyMode mode = lowLatencyIf(param.enable == 1);
    KV2_LOGD(call.log, "Configuring LowLatencyMode = %s for Encoder", Str(mode));
    call.check(call.driver.setLowLatencyMode(mode), "setting low latency mode failed");
}

void configureLowLatency(ConfigureCall& call, const C2GlobalLowLatencyModeTuning& param) {
    const bool wanted = param.value == C2_TRUE;
    const v4l2::LowLatencyMode mode = lowLatencyIf(wanted);
    KV2_LOGD(call.log, "Configuring LowLatencyMode = %s for Decoder", Str(mode));
    // Kept for configurePictureOrder, which sets the same driver control and needs to know what
    // the host wanted once decode order ends.
    call.config.set(&State::mLowLatencyWanted, wanted);
    // Only a wish: the driver logs a refusal, and the session works without.
    call.driver.setLowLatencyMode(mode);
}

void configurePictureOrder(ConfigureCall& call, const C2VideoPictureOrderTuning::output& order) {
    if (call.isEncoder()) return;
    const bool decodeOrder = order.enable == 1;
    KV2_LOGD(call.log, "Configuring decoder picture order : %s", decodeOrder ? "Enabled" : "Disabled");
    call.check(call.driver.setDecorderPictureOrder(decodeOrder), "Failed to set Picture Order configs");
    // Decode order needs low latency; display order gives the host back the latency that it asked for.
    const bool lowLatency = decodeOrder || call.config.get(&State::mLowLatencyWanted);
    KV2_LOGD(call.log, "Enabling LowLatencyMode for Decoder");
    call.check(call.driver.setLowLatencyMode(lowLatencyIf(lowLatency)), "Failed to set LowLatencyMode");
}

void configureSliceDecoding(ConfigureCall& call, const C2VideoSliceModeDecodeSetting& param) {
    const auto mode = param.value == C2_TRUE ? v4l2::DecodeSliceMode::ENABLE : v4l2::DecodeSliceMode::DISABLE;
    KV2_LOGD(call.log, "Configuring DecodeSliceMode = %s for Decoder", Str(mode));
    call.check(call.driver.setSliceModeDecode(mode), "setting Decode Slice mode failed");
    // The device tells in the input's metadata which slice ends a picture. Only that input's tag may stay for the
    // picture's output.
    if (call.driver.isSliceDecodeEnabled()) {
        call.config.enableMetadata({{v4l2::ExtradataTypes::PictureTypeInfo, kReturnedWithInputs}});
    }
}

void configureEarlyNotify(ConfigureCall& call, const C2VideoEarlyNotifySetting::input& count) {
    KV2_LOGD(call.log, "Configuring EarlyNotify feature with Intr count = %d", count.value);
    const bool enable = count.value > 0;
    // Switching off clears the count before the driver is asked, so it is 0 even if the driver
    // refuses. Switching on works the other way round: the count is stored only after the driver
    // has accepted, and a refused count leaves the earlier one in place.
    if (!enable) call.config.set(&State::mEarlyNotifyIntrCount, 0);
    if (call.driver.setEarlyNotify(enable) != KV2_OK) {
        call.fail("Failed to set EarlyNotify Feature");
        return;
    }
    call.config.set(&State::mEarlyNotifyIntrCount, count.value);
}

void configureEarlyNotifyLineCount(ConfigureCall& call, const C2VideoEarlyNotifyLineCountInfo::input& lines) {
    KV2_LOGD(call.log, "Configuring EarlyNotify Line count = %d", lines.value);
    // Starts as the requested count, so a driver that leaves it unwritten does not look like one
    // that chose another.
    int taken = lines.value;
    const KV2Status status = call.driver.setEarlyNotifyLineCount(lines.value, &taken);
    call.check(status, "Failed to set EarlyNotify line count");
    // The device goes on with its own count, which outputs report; the client hears that it was not its.
    if (status == KV2_OK && taken != lines.value) {
        call.fail("EarlyNotify line count %d is beyond the device, which took %d", lines.value, taken);
    }
}

void configureThumbnailMode(ConfigureCall& call, const C2VideoThumbnailModeSetting::input& mode) {
    const bool enable = mode.value != C2_FALSE;
    KV2_LOGD(call.log, "Configuring ThumbnailMode %s", enableText(enable));
    call.config.set(&State::mThumbnailMode, enable);
    call.check(call.driver.setThumbnailMode(enable), "setting thumbnail mode failed");
}

void configureTimestampReordering(ConfigureCall& call, const C2VideoTimestampReorderSetting::output& reorder) {
    KV2_LOGD(call.log, "Configuring Timestamp Reordering %s", enableText(reorder.value));
    call.check(call.driver.setTimestampReordering(reorder.value != C2_FALSE),
               "setting Timestamp Reordering mode failed");
}

void configureDropCorruptFrames(ConfigureCall& call, const C2VideoDropCorruptFrameSetting::output& drop) {
    // No driver call belongs to this setting: the state is the only place where it takes effect.
    call.config.set(&State::mDropCorruptFrames, drop.value != C2_FALSE);
    KV2_LOGD(call.log, "Configuring Drop-Corrupt-Frame %s", enableText(drop.value));
}

void configureAvTimer(ConfigureCall& call, const C2VideoAVTimerInfo::input& timer) {
    if (!call.isEncoder()) return;
    const bool enable = timer.enable == 1;
    call.config.update([&](State& state) {
        state.mAVTimerEnabled = enable;
        // This flag is shared with configureSuperFrame, and both only ever add to it. Disabling
        // the timer therefore leaves it set, as it may stand for several frames in one input.
        state.mMultiFrameOrAVTimer |= enable;
    });
    KV2_LOGI(call.log, "Configuring AVTimerTimestamps : %s", enable ? "enabled" : "disabled");
}

void configureSuperFrame(ConfigureCall& call, const C2VideoSuperFrameInfo::input& frames) {
    KV2_LOGD(call.log, "Configuring Super frame = %u", frames.value);
    uint32_t taken = frames.value;
    const KV2Status status = call.driver.setSuperFrame(frames.value, &taken);
    call.check(status, "Failed to set Super Frame");
    // After a refusal the state keeps its earlier counts, which is why the values below can rely
    // on a count that the device accepted.
    if (status != KV2_OK) return;
    // The metadata of each input is laid out for the count that the device took, which the client hears was not its.
    if (taken != frames.value) call.fail("Super Frame %u is beyond the device, which took %u", frames.value, taken);
    // If 8 frames are asked for and the device takes 4, both counts become 4 and the flag is set.
    // A count of 0 is kept as 0 in mSuperFrame, but mSuperFrameCount becomes 1, so it can be used
    // as a number of frames without a test for zero.
    call.config.update([&](State& state) {
        state.mSuperFrame = taken;
        state.mSuperFrameCount = std::max(taken, 1u);
        state.mMultiFrameOrAVTimer |= taken > 1;
    });
}

}  // namespace

// The table is static and thus outlives the call. Handlers for one kind of session, such as those
// for picture order and the AV timer, stand here for all sessions and test isEncoder themselves.
ConfigureHandlers sessionHandlers() {
    static constexpr ConfigureHandler kHandlers[] = {
        onAny<configurePriority>(),
        onAny<configureCriticalPriority>(),
        onAny<configureReserveDuration>(),
        onAny<configureSecureMode>(),
        onAny<configureCpuAffinity>(),
        on<configureEncoderLowLatency>(),
        onAny<configureLowLatency>(),
        on<configurePictureOrder>(),
        onAny<configureSliceDecoding>(),
        on<configureEarlyNotify>(),
        on<configureEarlyNotifyLineCount>(),
        onAny<configureThumbnailMode>(),
        onAny<configureTimestampReordering>(),
        onAny<configureDropCorruptFrames>(),
        on<configureAvTimer>(),
        onAny<configureSuperFrame>(),
    };
    return kHandlers;
}

}  // namespace kv2
