// The ioctls on a session's formats and controls.
#include <algorithm>
#include <cerrno>
#include <string_view>

#include "ControlTable.h"
#include "DeviceSession.h"

namespace kv2::emulator {
namespace {

using v4l2::FrameLayout;

constexpr uint32_t kMetadataFourcc = v4l2_fourcc('Z', 'M', 'E', 'T');
constexpr uint32_t kRateFractionBits = 16;

bool isFrameType(uint32_t type) {
    return type == kInputType || type == kOutputType;
}

bool isRaw(uint32_t fourcc) {
    return FrameLayout::BytesPerPixel(fourcc) != 0;
}

/// The end of a name that is too long is what tells it from the others.
void copyName(std::string_view name, std::span<uint8_t> field) {
    std::ranges::fill(field, 0);
    std::ranges::copy(name.substr(name.size() - std::min(name.size(), field.size() - 1)), field.begin());
}

}  // namespace

int DeviceSession::enumerateFormats(v4l2_fmtdesc& entry) {
    if (!queueOf(entry.type)) return EINVAL;
    const std::span<const uint32_t> formats =
        isFrameType(entry.type) ? formatsOf(entry.type) : std::span(&kMetadataFourcc, 1);
    if (entry.index >= formats.size()) return EINVAL;
    const uint32_t fourcc = formats[entry.index];
    entry = {.index = entry.index, .type = entry.type, .pixelformat = fourcc};
    if (isFrameType(entry.type) && !isRaw(fourcc)) {
        // The coded frame interval of an encoder is its own, apart from the raw one that S_PARM sets on the input.
        entry.flags = V4L2_FMT_FLAG_COMPRESSED | (isDecoder() ? 0 : V4L2_FMT_FLAG_ENC_CAP_FRAME_INTERVAL);
    }
    std::memcpy(entry.description, &fourcc, sizeof(fourcc));
    return 0;
}

int DeviceSession::enumerateSizes(v4l2_frmsizeenum& sizes) {
    if (sizes.index != 0) return EINVAL;
    sizes.type = V4L2_FRMSIZE_TYPE_STEPWISE;
    sizes.stepwise = {mMinDimension, kMaxDimension, kSizeStep, mMinDimension, kMaxDimension, kSizeStep};
    return 0;
}

int DeviceSession::getFormat(v4l2_format& format) {
    if (!queueOf(format.type)) return EINVAL;
    std::ranges::fill(format.fmt.raw_data, 0);
    if (!isFrameType(format.type)) {
        format.fmt.meta = {kMetadataFourcc, bufferSize(format.type)};
        return 0;
    }
    const Port& port = portOf(format.type);
    v4l2_pix_format_mplane& pixels = format.fmt.pix_mp;
    pixels = {port.width, port.height, port.fourcc, V4L2_FIELD_NONE, port.colour.primaries};
    pixels.xfer_func = static_cast<uint8_t>(port.colour.transfer);
    pixels.ycbcr_enc = static_cast<uint8_t>(port.colour.matrix);
    pixels.quantization = static_cast<uint8_t>(port.colour.range);
    pixels.num_planes = 1;
    pixels.plane_fmt[0] = {bufferSize(format.type), FrameLayout::Of(port.fourcc, port.width, port.height).bytesPerLine};
    return 0;
}

int DeviceSession::setFormat(v4l2_format& format) {
    if (!isFrameType(format.type)) return getFormat(format);
    const BufferQueue& queue = *queueOf(format.type);
    const Port& now = portOf(format.type);
    const Port asked = adjusted(format.type, format.fmt.pix_mp);
    const bool sameShape = asked.fourcc == now.fourcc && asked.width == now.width && asked.height == now.height;
    if (!sameShape && queue.hasBuffers()) return EBUSY;
    if (asked.colour != now.colour && queue.isStreaming()) return EBUSY;
    adoptFormat(format.type, asked);
    return getFormat(format);
}

DeviceSession::Port DeviceSession::adjusted(uint32_t type, const v4l2_pix_format_mplane& asked) const {
    const auto fit = [this](uint32_t size) {
        return (std::clamp(size, mMinDimension, kMaxDimension) + kSizeStep - 1) / kSizeStep * kSizeStep;
    };
    const std::span<const uint32_t> formats = formatsOf(type);
    const uint32_t fourcc = asked.pixelformat;
    return {std::ranges::count(formats, fourcc) ? fourcc : formats.front(), fit(asked.width), fit(asked.height),
            Colour{asked.colorspace, asked.xfer_func, asked.ycbcr_enc, asked.quantization}};
}

uint32_t DeviceSession::bufferSize(uint32_t type) const {
    if (!isFrameType(type)) return metadataSize(type);
    const Port& port = portOf(type);
    return isRaw(port.fourcc) ? FrameLayout::Of(port.fourcc, port.width, port.height).size : bitstreamSize();
}

int DeviceSession::setParameters(v4l2_streamparm& parameters) {
    if (isDecoder()) return ENOTTY;
    if (!isFrameType(parameters.type)) return EINVAL;
    const bool isOutput = parameters.type == kOutputType;
    const v4l2_fract interval = isOutput ? parameters.parm.capture.timeperframe : parameters.parm.output.timeperframe;
    if (interval.numerator == 0 || interval.denominator == 0) return 0;
    const uint64_t rate = (uint64_t{interval.denominator} << kRateFractionBits) / interval.numerator;
    v4l2_control control{isOutput ? V4L2_CID_MPEG_ZDRV_FRAME_RATE : V4L2_CID_MPEG_ZDRV_OPERATING_RATE,
                         static_cast<int32_t>(std::min<uint64_t>(rate, INT32_MAX))};
    return setControl(control);
}

v4l2_rect DeviceSession::ToV4l2(const Rect& rect) {
    return {static_cast<int32_t>(rect.left), static_cast<int32_t>(rect.top), rect.width, rect.height};
}

int DeviceSession::queryControl(v4l2_queryctrl& query) {
    const ControlSpec* spec = findControl(query.id);
    if (!spec) return EINVAL;
    query = {.id = spec->id,
             .type = spec->type,
             .minimum = spec->minimum,
             .maximum = spec->maximum,
             .step = spec->step,
             .default_value = spec->initial,
             .flags = spec->readOnly ? uint32_t{V4L2_CTRL_FLAG_READ_ONLY} : 0};
    copyName(spec->name, query.name);
    return 0;
}

int DeviceSession::queryMenu(v4l2_querymenu& query) {
    const ControlSpec* spec = findControl(query.id);
    if (!spec || !spec->hasItem(query.index)) return EINVAL;
    copyName(std::to_string(query.index), {query.name, sizeof(query.name)});
    return 0;
}

int DeviceSession::readControl(v4l2_control& control) {
    if (!findControl(control.id)) return EINVAL;
    const bool isScripted = control.id == V4L2_CID_MIN_BUFFERS_FOR_CAPTURE;
    control.value = isScripted ? static_cast<int32_t>(harness().read(&Harness::State::script)->stream.minBuffers)
                               : mControls[control.id];
    return 0;
}

int DeviceSession::setControl(v4l2_control& control) {
    if (const int error = admitControl(control.id, control.value)) return error;
    applyControl({control.id, control.value});
    return 0;
}

int DeviceSession::setControls(v4l2_ext_controls& batch) {
    batch.error_idx = batch.count;
    if (batch.count > V4L2_CID_MAX_CTRLS || batch.which == V4L2_CTRL_WHICH_DEF_VAL) return EINVAL;
    if (batch.count > 0 && !batch.controls) return EFAULT;

    mBatch.clear();
    for (const v4l2_ext_control& entry : std::span(batch.controls, batch.count)) {
        Control& control = mBatch.emplace_back(Control{entry.id, entry.value});
        if (const int error = admitControl(control.id, control.value)) return error;
    }
    if (batch.which == V4L2_CTRL_WHICH_REQUEST_VAL) {
        const std::shared_ptr<MediaRequest> request = fileOf<MediaRequest>(batch.request_fd);
        return request ? request->addControls(mBatch) : EINVAL;
    }
    for (const Control& control : mBatch) applyControl(control);
    return 0;
}

void DeviceSession::applyControl(const Control& control) {
    mControls.set(control.id, control.value);
    mSwitches.write(control.id, static_cast<uint32_t>(control.value));
}

}  // namespace kv2::emulator
