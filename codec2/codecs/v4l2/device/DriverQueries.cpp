// KV2V4l2Driver: asking the device what it supports.

#include <algorithm>

#include "KV2V4l2Driver.h"

namespace kv2 {
namespace {

/// A text field of the device's, which may lack its terminator.
template <size_t kSize>
std::string text(const uint8_t (&field)[kSize]) {
    // Without a zero byte, find returns the end of the array, so a full 16-byte field gives 16
    // characters and nothing beyond it is read.
    return {field, std::ranges::find(field, 0)};
}

}  // namespace

KV2Status KV2V4l2Driver::queryCapabilities() {
    RETURN_IF_ERROR(requireDevice());
    // The answer serves the log only; nothing of it is kept.
    v4l2_capability device{};
    if (!call(VIDIOC_QUERYCAP, &device)) return KV2_FAIL(mLog, KV2_ERROR, "Failed to query capabilities");
    KV2_LOGV(mLog, "Capabilities: driver name: %s, card: %s, bus_info: %s, version: %d, capabilities: %x",
             text(device.driver).c_str(), text(device.card).c_str(), text(device.bus_info).c_str(), device.version,
             device.capabilities);
    return KV2_OK;
}

KV2Status KV2V4l2Driver::queryControl(v4l2_queryctrl* control) {
    RETURN_IF_ERROR(requireDevice());
    // The caller sets control->id, and the device fills in the rest of the same struct.
    if (!call(VIDIOC_QUERYCTRL, control)) {
        return KV2_FAIL(mLog, KV2_ERROR, "queryControl: failed for control id %x", control->id);
    }
    KV2_LOGD(mLog, "QUERYCTRL: name: \"%s\", min: %d, max: %d, step: %d, default: %d", text(control->name).c_str(),
             control->minimum, control->maximum, control->step, control->default_value);
    return KV2_OK;
}

KV2Status KV2V4l2Driver::queryMenu(v4l2_querymenu* menu) {
    RETURN_IF_ERROR(requireDevice());
    // Fails without a log entry, since a menu may have gaps: V4L2 refuses an index that the driver
    // does not support, and a caller trying one index after another meets that in normal use.
    if (!call(VIDIOC_QUERYMENU, menu)) return KV2_ERROR;
    KV2_LOGD(mLog, "QUERYMENU: id: %#x, index: %d, name: \"%s\"", menu->id, menu->index, text(menu->name).c_str());
    return KV2_OK;
}

KV2Status KV2V4l2Driver::queryFormat(v4l2_fmtdesc* format) {
    RETURN_IF_ERROR(requireDevice());
    // The caller sets type and index. A refusal is also how an enumeration ends, so it is returned
    // but not logged as an error.
    if (!call(VIDIOC_ENUM_FMT, format)) return KV2_ERROR;
    KV2_LOGD(mLog, "queryFormat: description: \"%s\", pixelFmt: %x, flags: %x", text(format->description).c_str(),
             format->pixelformat, format->flags);
    return KV2_OK;
}

KV2Status KV2V4l2Driver::queryFrameSizes(v4l2_frmsizeenum* sizes) {
    RETURN_IF_ERROR(requireDevice());
    // The caller chooses pixel_format and index; type in the answer tells which member of the
    // union is valid.
    if (!call(VIDIOC_ENUM_FRAMESIZES, sizes)) {
        return KV2_FAIL(mLog, KV2_ERROR, "queryFrameSizes: failed for pixel_format %#x", sizes->pixel_format);
    }
    switch (sizes->type) {
        // A discrete answer describes a single size, so a caller that wants them all has to go on
        // with the next index.
        case V4L2_FRMSIZE_TYPE_DISCRETE:
            KV2_LOGD(mLog, "queryFrameSizes: %u: [%u x %u]", sizes->index, sizes->discrete.width,
                     sizes->discrete.height);
            return KV2_OK;
        // Both kinds use the stepwise member, and for both a single answer covers the whole range.
        case V4L2_FRMSIZE_TYPE_CONTINUOUS:
        case V4L2_FRMSIZE_TYPE_STEPWISE:
            KV2_LOGD(mLog, "queryFrameSizes: [%u x %u] to [%u x %u]", sizes->stepwise.min_width,
                     sizes->stepwise.min_height, sizes->stepwise.max_width, sizes->stepwise.max_height);
            return KV2_OK;
        default:
            // A type that the kernel does not define: nothing in the answer can be read.
            return KV2_FAIL(mLog, KV2_ERROR, "queryFrameSizes: type (%d) returned in not stepwise", sizes->type);
    }
}

bool KV2V4l2Driver::queryCap(v4l2_queryctrl& control) {
    // Shared with validateRange: a plain yes or no, with the limits left in control for the
    // caller.
    if (call(VIDIOC_QUERYCTRL, &control)) return true;
    return KV2_FAIL(mLog, false, "Query caps for id - %u failed", control.id);
}

bool KV2V4l2Driver::validateRange(uint32_t id, int32_t value) {
    // The limits are asked from the device at each call, so they are the ones in force now.
    v4l2_queryctrl control{.id = id};
    if (!queryCap(control)) return false;
    // Both ends are allowed: with limits 1 and 10, 10 passes and 11 does not. The control's step
    // plays no part. An id that the device does not know has already given false.
    if (value >= control.minimum && value <= control.maximum) return true;
    return KV2_FAIL(mLog, false, "id = %u, value = %u, min = %u, max = %u", id, value, control.minimum,
                    control.maximum);
}

KV2Status KV2V4l2Driver::enumerateFormats(v4l2::PortType port) {
    RETURN_IF_ERROR(requireDevice());
    // The index starts at 0 and goes up until the device refuses one. Any refusal counts as the
    // end of the list, so even a port without a single format gives KV2_OK.
    for (v4l2_fmtdesc format{.type = raw(port)}; call(VIDIOC_ENUM_FMT, &format); ++format.index) {
        KV2_LOGV(mLog, "ENUM_FMT: port: %d, description: %s, pixelFmt: %x, flags: %x", raw(port),
                 text(format.description).c_str(), format.pixelformat, format.flags);
    }
    return KV2_OK;
}

KV2Status KV2V4l2Driver::enumerateFrameSizes(v4l2::CompressedFmt format) {
    v4l2_frmsizeenum sizes{.pixel_format = raw(format), .stepwise = {}};
    // Only a stepwise answer is accepted here, unlike in queryFrameSizes; a discrete or continuous
    // one is reported as a failure. The type is looked at only after the call has succeeded.
    if (!call(VIDIOC_ENUM_FRAMESIZES, &sizes) || sizes.type != V4L2_FRMSIZE_TYPE_STEPWISE) {
        return KV2_FAIL(mLog, KV2_ERROR, "Failed to enumerate frame sizes");
    }
    KV2_LOGD(mLog, "Supported frame-sizes [%u x %u] to [%u x %u]", sizes.stepwise.min_width, sizes.stepwise.min_height,
             sizes.stepwise.max_width, sizes.stepwise.max_height);
    return KV2_OK;
}

}  // namespace kv2
