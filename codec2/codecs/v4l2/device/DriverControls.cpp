// KV2V4l2Driver: how a control is written, and the controls of every session and of decoders.

#include <algorithm>
#include <cmath>
#include <cstdarg>

#include "DeviceCall.h"
#include "KV2Utils.h"
#include "KV2V4l2Driver.h"

namespace kv2 {
namespace {

using v4l2::PortType;
using v4l2::raw;

/// The whole part of a rate in signed 16.16 fixed point.
uint32_t toFixedPoint(float rate) {
    // Only whole frames survive: 29.97 gives 29, which is sent as 29 << 16 = 1900544.
    constexpr int kFractionBits = 16;
    // The cap comes before the shift: 32767 << 16 is 2147418112, which still fits the signed
    // 32-bit value of a control, while 32768 would turn it negative.
    return std::min<uint32_t>(saturate<uint32_t>(rate), INT16_MAX) << kFractionBits;
}

const char* controlName(uint32_t id) {
    return Str(v4l2::V4l2ControlIdType{id});
}

}  // namespace

// On success `control` holds the value that the device took, which may differ from the one asked
// for. A caller to whom that matters has to compare the two, as tryWrite() does.
KV2Status KV2V4l2Driver::setControl(v4l2_control& control) {
    // The call may overwrite `control`, so the messages and the drop below work from this copy.
    const v4l2_control asked = control;
    KV2_LOGV(mLog, "%s: %s (%d) val %d", "setControl", controlName(asked.id), asked.id, asked.value);
    if (!call(VIDIOC_S_CTRL, &control)) {
        // Refused, the write changes nothing: what is pending is still owed to the device.
        return KV2_FAIL(mLog, KV2_ERROR, "Failed to set: %s (%d) val %d", controlName(asked.id), asked.id, asked.value);
    }
    // What an earlier stream left pending would otherwise undo this write with the next input.
    mDynamicControls.drop(asked.id);
    return KV2_OK;
}

// Without media requests the value is written at once. With them it waits in mDynamicControls
// until queueBufferRequest() sends it along with an input, so KV2_OK then means no more than that
// it is pending: a refusal shows up when that input is queued.
KV2Status KV2V4l2Driver::addDynamicConfig(uint32_t id, int value) {
    v4l2_control control{id, value};
    if (!mMediaOpen) return setControl(control);
    mDynamicControls.add(control);
    return KV2_OK;
}

// `value` is assigned even when the read fails, so only the result tells whether it came from the
// device.
bool KV2V4l2Driver::tryRead(uint32_t id, int32_t& value) const {
    v4l2_control control{id, value};
    const bool read = call(VIDIOC_G_CTRL, &control);
    value = control.value;
    return read;
}

// True only if the device took exactly this value. False does not mean that nothing changed: asked
// for 100, a device that stops at 60 keeps 60, and the caller still gets false.
bool KV2V4l2Driver::tryWrite(uint32_t id, uint32_t value) {
    v4l2_control control{id, static_cast<int32_t>(value)};
    if (setControl(control) != KV2_OK) return false;
    if (control.value == static_cast<int32_t>(value)) return true;
    // The device clamps an integer to its range and step, and goes on with what it kept.
    KV2_LOGE(mLog, "%s (%d) val %d is beyond the device, which took %d", controlName(id), id,
             static_cast<int32_t>(value), control.value);
    return false;
}

// Once the input streams, the value takes the way of addDynamicConfig(), which does not compare
// what the device took with what was asked. Only the direct write before streaming reports a
// clamped value as a failure.
bool KV2V4l2Driver::tryWriteOrDefer(uint32_t id, uint32_t value) {
    return mInputStreaming ? addDynamicConfig(id, static_cast<int>(value)) == KV2_OK : tryWrite(id, value);
}

// `failure` is a printf format for the arguments after it, and is printed for a refused and for a
// clamped value alike. Without a device the status of requireDevice() is returned instead, and the
// message is not printed.
KV2Status KV2V4l2Driver::write(uint32_t id, uint32_t value, const char* failure, ...) {
    RETURN_IF_ERROR(requireDevice());
    if (tryWrite(id, value)) return KV2_OK;
    va_list arguments;
    va_start(arguments, failure);
    mLog.vprint(ANDROID_LOG_ERROR, failure, arguments);
    va_end(arguments);
    return KV2_ERROR;
}

// Like write(), except that during input streaming the value may merely be pending when this
// returns KV2_OK.
KV2Status KV2V4l2Driver::writeOrDefer(uint32_t id, uint32_t value, const char* failure, ...) {
    RETURN_IF_ERROR(requireDevice());
    if (tryWriteOrDefer(id, value)) return KV2_OK;
    va_list arguments;
    va_start(arguments, failure);
    mLog.vprint(ANDROID_LOG_ERROR, failure, arguments);
    va_end(arguments);
    return KV2_ERROR;
}

// The device is told the time per frame, the inverse of the rate: 30 fps becomes 1/30 s. A rate of
// 0 would make a fraction with denominator 0, so it counts as success and leaves the device's
// setting alone.
bool KV2V4l2Driver::setFramePeriod(PortType port, uint32_t fps) {
    if (fps == 0) return true;
    v4l2_streamparm parameters{.type = raw(port), .parm = {.raw_data = {}}};
    const v4l2_fract period{.numerator = 1, .denominator = fps};
    // V4L2 names its queues from the application's side: what the device puts out is captured, and
    // what it is fed is output. Hence OUT fills the capture member of the union, and IN the output
    // member.
    if (port == PortType::OUT) {
        parameters.parm.capture.timeperframe = period;
    } else {
        parameters.parm.output.timeperframe = period;
    }
    return call(VIDIOC_S_PARM, &parameters);
}

KV2Status KV2V4l2Driver::setFrameRate(float fps) {
    RETURN_IF_ERROR(requireDevice());
    if (isDecoding()) {
        KV2_LOGV(mLog, "set control for framerate id=%d, val=%d", V4L2_CID_MPEG_ZDRV_FRAME_RATE, toFixedPoint(fps));
        // A decoder works without this hint.
        tryWrite(V4L2_CID_MPEG_ZDRV_FRAME_RATE, toFixedPoint(fps));
        return KV2_OK;
    }

    // The device's rate control shares the bitrate out among so many frames a second: 29 for 29.97 overshoots by 3%.
    // A whole number means the same to every device, where a fraction may be cut down to one.
    const auto whole = saturate<uint32_t>(std::round(fps));
    KV2_LOGV(mLog, "set frame rate %d", whole);
    // A rate that rounds to 0, such as 0.4, never reaches the device and still returns KV2_OK.
    return setFramePeriod(PortType::OUT, whole) ? KV2_OK : KV2_FAIL(mLog, KV2_ERROR, "Failed to set framerate");
}

// Sessions that do not decode get the rate as the frame period of the input port, whereas
// setFrameRate() sets that of the output port. Decoders get a control, and here, unlike with the
// frame rate hint, its refusal is an error.
KV2Status KV2V4l2Driver::setOperatingRate(float rate) {
    RETURN_IF_ERROR(requireDevice());
    if (!isDecoding()) {
        const auto whole = saturate<uint32_t>(rate);
        if (setFramePeriod(PortType::IN, whole)) return KV2_OK;
        return KV2_FAIL(mLog, KV2_ERROR, "Failed to set operating rate to %u/%u", whole, 1U);
    }

    v4l2_control control{V4L2_CID_MPEG_ZDRV_OPERATING_RATE, static_cast<int32_t>(toFixedPoint(rate))};
    KV2_LOGV(mLog, "Calling IOCTL set control for id=%d, val=%d", control.id, control.value);
    // Called directly rather than through tryWrite(), so a rate that the device adjusts is
    // accepted, and the message below shows the value it settled on.
    if (!call(VIDIOC_S_CTRL, &control)) return KV2_FAIL(mLog, KV2_ERROR, "Failed to set control for operating rate");
    KV2_LOGV(mLog, "Success IOCTL set control for id=%d, value=%d", control.id, control.value);
    return KV2_OK;
}

KV2Status KV2V4l2Driver::setLowLatencyMode(v4l2::LowLatencyMode mode) {
    return write(V4L2_CID_MPEG_ZDRV_LOWLATENCY_REQUEST, raw(mode), "Failed to set LowLatencyMode ");
}

KV2Status KV2V4l2Driver::setPriority(uint32_t priority) {
    RETURN_IF_ERROR(requireDevice());
    if (tryWrite(V4L2_CID_MPEG_ZDRV_PRIORITY, priority)) return KV2_OK;
    const KV2Status status = noMemoryOr(KV2_BAD_VALUE);
    return KV2_FAIL(mLog, status, "Failed to set Priority retVal %d", status);
}

KV2Status KV2V4l2Driver::setCriticalPriority(uint32_t priority) {
    return write(V4L2_CID_MPEG_ZDRV_CRITICAL_PRIORITY, priority, "Failed to set Critical Priority ");
}

KV2Status KV2V4l2Driver::setReserveDuration(uint32_t duration) {
    return write(V4L2_CID_MPEG_ZDRV_RESERVE_DURATION, duration, "Failed to set reserve duration ");
}

// Passing false writes nothing and leaves the cached flag as it is; the result then tells only
// whether there is a device.
KV2Status KV2V4l2Driver::setSecureMode(bool secure) {
    if (!secure) return requireDevice();
    RETURN_IF_ERROR(write(V4L2_CID_MPEG_ZDRV_SECURE, true, "failed to put driver in secure mode"));
    // Set only after the device has accepted the mode, so a failed write leaves the cache
    // unchanged.
    mCachedConfigs.secure = true;
    return KV2_OK;
}

// The caller picks the control, since V4L2 has separate profile and level controls for each codec.
KV2Status KV2V4l2Driver::setProfileLevel(uint32_t id, uint32_t value) {
    return write(id, value, "failed to set profile/level");
}

KV2Status KV2V4l2Driver::setTier(uint32_t tier) {
    return write(V4L2_CID_MPEG_VIDEO_HEVC_TIER, tier, "failed to set tier");
}

KV2Status KV2V4l2Driver::setTimestampReordering(bool enable) {
    KV2_LOGV(mLog, "set timestamp reorder %u", enable);
    return write(V4L2_CID_MPEG_ZDRV_TS_REORDER, enable, "Setting timestamp reordering failed!");
}

KV2Status KV2V4l2Driver::setSliceModeDecode(v4l2::DecodeSliceMode mode) {
    // Only on and off are told apart, so a change from one slice mode to another passes the check
    // below even while the input streams.
    const bool sliced = mode != v4l2::DecodeSliceMode::DISABLE;
    // An output is matched with its input by the rules under which that was queued; by the others it would be lost.
    if (mInputStreaming && sliced != mSliceDecode) {
        return KV2_FAIL(mLog, KV2_ERROR, "SliceMode Decode cannot change while streaming");
    }
    RETURN_IF_ERROR(write(V4L2_CID_MPEG_VIDEO_DECODER_SLICE_INTERFACE, raw(mode), "Failed to set SliceMode Decode"));
    // The poll thread goes by this flag when it matches metadata and tags with buffers, so it
    // follows the device's setting and stays put if the write fails.
    mSliceDecode = sliced;
    return KV2_OK;
}

KV2Status KV2V4l2Driver::setOutputOrder(const v4l2::OutputOrder& order) {
    RETURN_IF_ERROR(
        write(V4L2_CID_MPEG_VIDEO_DEC_DISPLAY_DELAY_ENABLE, raw(order), "failed to put driver in Output Order"));
    // Only in display order do timestamps rise, and can the render rate tell which frames a display would skip.
    mOutputOrder = order;
    return KV2_OK;
}

// Writes the same control as setOutputOrder(), so the later of the two calls decides. mOutputOrder
// changes only once the device has agreed.
KV2Status KV2V4l2Driver::setDecorderPictureOrder(bool decodeOrder) {
    RETURN_IF_ERROR(write(V4L2_CID_MPEG_VIDEO_DEC_DISPLAY_DELAY_ENABLE, decodeOrder, "Set picture order failed"));
    mOutputOrder = decodeOrder ? v4l2::OutputOrder::DECODER : v4l2::OutputOrder::DISPLAY;
    return KV2_OK;
}

KV2Status KV2V4l2Driver::setThumbnailMode(bool enable) {
    KV2_LOGD(mLog, "Setting v4l2 thumbnail mode");
    return write(V4L2_CID_MPEG_ZDRV_THUMBNAIL_MODE, enable, "Failed to set thumbnail mode. Error (%d)", KV2_ERROR);
}

KV2Status KV2V4l2Driver::setCodecConfig(bool marked) {
    KV2_LOGV(mLog, "Set Codec Config");
    return write(V4L2_CID_MPEG_ZDRV_CODEC_CONFIG, marked, "Failed to set codec config %d", KV2_ERROR);
}

// A size that the device clamps is reported as KV2_ERROR too, although the clamped limit is in
// force by then.
KV2Status KV2V4l2Driver::setBufferSizeLimit(int size) {
    if (tryWrite(V4L2_CID_MPEG_ZDRV_MIN_BITSTREAM_SIZE_OVERWRITE, size)) return KV2_OK;
    KV2_LOGD(mLog, "failed to set buffer size limit to %d", size);
    return KV2_ERROR;
}

KV2Status KV2V4l2Driver::setLastFlagEvent(bool enable) {
    if (!tryWrite(V4L2_CID_MPEG_ZDRV_LAST_FLAG_EVENT_ENABLE, enable)) {
        KV2_LOGD(mLog, "failed to set last flag event");
        return KV2_ERROR;
    }
    // With the flag set, deQueueOutputs() treats a LAST mark on a buffer as unexpected and removes
    // it. Set without the device's consent, it would thus discard the mark that ends the stream.
    mLastFlagEvent = enable;
    return KV2_OK;
}

KV2Status KV2V4l2Driver::setInputMetadataViaRequest(bool enable) {
    KV2_LOGV(mLog, "Input metadata via request %s\n", enable ? "enabled" : "disabled");
    if (tryWrite(V4L2_CID_MPEG_ZDRV_INPUT_METADATA_VIA_REQUEST_ENABLE, enable)) return KV2_OK;
    KV2_LOGD(mLog, "failed to enable input metadata via request");
    return KV2_ERROR;
}

KV2Status KV2V4l2Driver::setInputMetadataFd(int fd) {
    if (fd < 0) {
        KV2_LOGD(mLog, "invalid input metadata buffer fd %d", fd);
        return KV2_ERROR;
    }
    // The control carries just the descriptor's number, and no duplicate is made here. While the
    // input streams with media requests, the number reaches the device only with a later input.
    if (tryWriteOrDefer(V4L2_CID_MPEG_ZDRV_INPUT_METADATA_FD, fd)) return KV2_OK;
    KV2_LOGD(mLog, "failed to set input metadata fd");
    return KV2_ERROR;
}

KV2Status KV2V4l2Driver::setEarlyNotify(bool enable) {
    return write(V4L2_CID_MPEG_ZDRV_EARLY_NOTIFY_ENABLE, enable, "failed to set early notify control");
}

// A clamped count is a success here, which is why this does not go through tryWrite(). On failure
// both the stored count and `taken` keep their old values.
KV2Status KV2V4l2Driver::setEarlyNotifyLineCount(int lines, int* taken) {
    RETURN_IF_ERROR(requireDevice());
    v4l2_control control{V4L2_CID_MPEG_ZDRV_EARLY_NOTIFY_LINE_COUNT, lines};
    if (!call(VIDIOC_S_CTRL, &control)) return KV2_FAIL(mLog, KV2_ERROR, "failed to set line count");
    // Outputs tell the count that the device notifies at, which is clamped to its range.
    mEarlyNotifyLineCount = static_cast<uint32_t>(std::max(control.value, 0));
    // The caller gets the device's value as it is, while the stored count is floored at 0: for -1,
    // `taken` receives -1 and the member 0. A null `taken` is allowed.
    if (taken != nullptr) *taken = control.value;
    return KV2_OK;
}

// Kept on this side only: the device is not told, so this succeeds without one as well.
KV2Status KV2V4l2Driver::setRenderFrameRate(float fps) {
    mRenderFrameRate = fps;
    return KV2_OK;
}

// The request is accepted and has no effect, so a caller cannot tell from KV2_OK that the mode is
// on. A missing device is still reported.
KV2Status KV2V4l2Driver::setDecoderHeifMode(bool /*enable*/) {
    RETURN_IF_ERROR(requireDevice());
    KV2_LOGV(mLog, "Skip unsupported heif-mode");
    return KV2_OK;
}

}  // namespace kv2
