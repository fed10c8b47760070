// KV2V4l2Driver: formats, rectangles and buffer counts.

#include "BufferList.h"
#include "DeviceCall.h"
#include "KV2V4l2Driver.h"

namespace kv2 {
namespace {

using v4l2::PortType;
using v4l2::raw;
using v4l2::rawFormatName;
namespace ColorAspects = v4l2::ColorAspects;

/// The frame queue that a queue belongs to.
PortType sideOf(PortType port) {
    return isOutputSide(port) ? PortType::OUT : PortType::IN;
}

uint32_t minBuffersControl(PortType port) {
    // V4L2 names its queues from the device's side: the CAPTURE queue delivers what the device has
    // produced, the OUTPUT queue takes what it is fed. So the output side here asks for the
    // CAPTURE minimum, and the two names look swapped.
    return isOutputSide(port) ? V4L2_CID_MIN_BUFFERS_FOR_CAPTURE : V4L2_CID_MIN_BUFFERS_FOR_OUTPUT;
}

const char* formatName(const KV2PortProps& props) {
    // The same fourcc field is read through one of two tables, so isCompressed must match the port
    // before this is used for a log line.
    return props.isCompressed ? Str(v4l2::CompressedFmt{props.fourcc}) : rawFormatName(props.fourcc);
}

void takeColorAspects(const v4l2_pix_format_mplane& format, KV2PortProps& props) {
    // The device's numbers are cast as they come, without a range check, so a value outside the
    // named ones can end up in the record.
    props.primaries = ColorAspects::Primaries{format.colorspace};
    props.transfer = ColorAspects::Transfer{format.xfer_func};
    props.matrix = ColorAspects::Matrix{format.ycbcr_enc};
    props.range = ColorAspects::Range{format.quantization};
}

}  // namespace

bool KV2V4l2Driver::getFormat(PortType port, v4l2_format& format) const {
    // The type selects the queue that VIDIOC_G_FMT answers for, and the rest starts zeroed.
    // Neither the device check nor the log is done here; both are left to the callers.
    format = {.type = raw(port), .fmt = {.raw_data = {}}};
    return call(VIDIOC_G_FMT, &format);
}

KV2Status KV2V4l2Driver::readFormat(PortType port, v4l2_format& format) const {
    // Adds to getFormat what most callers would otherwise repeat: the check for a device and the
    // logged failure.
    RETURN_IF_ERROR(requireDevice());
    return getFormat(port, format) ? KV2_OK : KV2_FAIL(mLog, KV2_ERROR, "failed to get format on port:%s", Str(port));
}

KV2Status KV2V4l2Driver::setPortType(PortType port, bool compressed) {
    // Only the record changes and no ioctl is made. The other fields of the record stay as they
    // are.
    mPorts.update(port, [compressed](KV2PortProps& record) { record.isCompressed = compressed; });
    return KV2_OK;
}

KV2Status KV2V4l2Driver::setResolution(KV2PortProps& props) {
    RETURN_IF_ERROR(requireDevice());
    v4l2_format format;
    // The current format is read first so that the fields not set below go back to the device with
    // the values it already had.
    if (!getFormat(props.type, format)) {
        return KV2_FAIL(mLog, KV2_ERROR, "failed to get format on :%s", Str(props.type));
    }

    format.fmt.pix_mp.width = props.width;
    format.fmt.pix_mp.height = props.height;
    format.fmt.pix_mp.pixelformat = props.fourcc;
    KV2_LOGD(mLog, "Set resolution : Port = %d(%s) Setting Height = %d Width = %d format=%x(%s)", raw(props.type),
             Str(props.type), props.height, props.width, props.fourcc, formatName(props));
    // VIDIOC_S_FMT may succeed with other values than those asked for; the driver writes its
    // choice back into format, which adoptRawFormat then reads.
    if (!call(VIDIOC_S_FMT, &format)) {
        return KV2_FAIL(mLog, noMemoryOr(KV2_BAD_VALUE), "failed to set format on port:%s", Str(props.type));
    }

    // For a compressed port the requested size and fourcc are kept, even if the driver adjusted
    // them.
    if (!props.isCompressed) adoptRawFormat(format.fmt.pix_mp, props);
    // Reached only once the device has accepted the format, so a refused one leaves the port's
    // record as it was.
    mPorts.set(props.type, props);
    return KV2_OK;
}

void KV2V4l2Driver::adoptRawFormat(const v4l2_pix_format_mplane& chosen, KV2PortProps& props) const {
    if (chosen.pixelformat != props.fourcc) {
        KV2_LOGD(mLog, "Driver override color format from %x(%s) to %x(%s)", props.fourcc, rawFormatName(props.fourcc),
                 chosen.pixelformat, rawFormatName(chosen.pixelformat));
        props.fourcc = chosen.pixelformat;
    }
    // Width and height are taken over together. If 1920x1080 was asked for and the driver chose
    // 1920x1088, the height in props becomes 1088, and with it the one that setResolution records
    // and its caller sees.
    if (chosen.width != props.width || chosen.height != props.height) {
        KV2_LOGD(mLog, "Driver update resolution from %dx%d to %dx%d", props.width, props.height, chosen.width,
                 chosen.height);
        props.width = chosen.width;
        props.height = chosen.height;
    }
}

KV2Status KV2V4l2Driver::getResolutionAndBufSize(KV2PortProps& props) {
    // Of props only the type is used as input, and a type other than OUT selects IN.
    const PortType port = props.type == PortType::OUT ? PortType::OUT : PortType::IN;
    v4l2_format format;
    RETURN_IF_ERROR(readFormat(port, format));
    // The record takes size, fourcc and buffer size from the device, then props is replaced as a
    // whole, so whatever else the caller had put into it is lost.
    props = mPorts.update(port, [&format](KV2PortProps& record) {
        record.width = format.fmt.pix_mp.width;
        record.height = format.fmt.pix_mp.height;
        record.fourcc = format.fmt.pix_mp.pixelformat;
        // Only the first plane counts here; the size of a metadata plane is found by
        // getNumPlanesAndMetdataSize.
        record.bufferSize = format.fmt.pix_mp.plane_fmt[0].sizeimage;
    });
    return KV2_OK;
}

KV2Status KV2V4l2Driver::getUpdatedOutputPortInfo(KV2PortProps& props) {
    RETURN_IF_ERROR(requireDevice());
    // Starts from the recorded port and lays the device's current answers over it. The result goes
    // only to the caller: the record keeps its old values until setUpdatedOutputPortInfo stores
    // the new ones. After a failure further down, props is already partly overwritten, so it
    // counts only with KV2_OK.
    props = mPorts.get(PortType::OUT);

    v4l2_format format;
    if (!getFormat(PortType::OUT, format)) return KV2_FAIL(mLog, KV2_ERROR, "failed to get format on output port");
    props.width = format.fmt.pix_mp.width;
    props.height = format.fmt.pix_mp.height;
    props.bufferSize = format.fmt.pix_mp.plane_fmt[0].sizeimage;

    // The one query here that may fail without ending the call: props then keeps the minBuffers
    // from the record.
    if (int count = 0; getMinNumBuffers(PortType::OUT, count) == KV2_OK) props.minBuffers = count;

    v4l2_selection crop{.type = raw(PortType::OUT), .target = V4L2_SEL_TGT_CROP};
    if (!call(VIDIOC_G_SELECTION, &crop)) return KV2_FAIL(mLog, KV2_ERROR, "failed to get selection on output port");
    // The rectangle is given as width, height, left, top, whereas v4l2_rect starts with left and
    // top. Those two are signed there, hence the casts.
    props.setCrop({crop.r.width, crop.r.height, static_cast<uint32_t>(crop.r.left), static_cast<uint32_t>(crop.r.top)});

    // Only to see that the port is alive.
    v4l2_fmtdesc first{.type = raw(PortType::OUT)};
    if (!call(VIDIOC_ENUM_FMT, &first)) return KV2_FAIL(mLog, KV2_ERROR, "failed to enum_fmt on output port");

    takeColorAspects(format.fmt.pix_mp, props);
    KV2_LOGV(mLog, "v4l2 Aspects: {%s %s %s %s}", Str(props.primaries).c_str(), Str(props.matrix).c_str(),
             Str(props.transfer).c_str(), Str(props.range).c_str());
    return KV2_OK;
}

KV2Status KV2V4l2Driver::setUpdatedOutputPortInfo(const KV2PortProps& props) {
    // Replaces the whole record, so props should come from getUpdatedOutputPortInfo or be just as
    // complete.
    mPorts.set(PortType::OUT, props);
    return KV2_OK;
}

KV2Status KV2V4l2Driver::setColorSpace(PortType port, ColorAspects::Primaries primaries, ColorAspects::Matrix matrix,
                                       ColorAspects::Transfer transfer, ColorAspects::Range range) {
    RETURN_IF_ERROR(requireDevice());
    // A streaming queue keeps its format, so what the port has is what the device goes on with.
    if ((port == PortType::IN && mInputStreaming) || (port == PortType::OUT && mOutputStreaming)) {
        return KV2_FAIL(mLog, KV2_BAD_STATE, "Cannot set Color Aspects on :%s while streaming", Str(port));
    }

    v4l2_format format;
    if (!getFormat(port, format)) return KV2_FAIL(mLog, KV2_ERROR, "failed to get Color Aspects on :%s", Str(port));
    // Only the four colour fields change; size and pixel format go back as they were read. The
    // colorspace field has 32 bits, the other three have 8, hence their casts.
    format.fmt.pix_mp.colorspace = raw(primaries);
    format.fmt.pix_mp.ycbcr_enc = static_cast<uint8_t>(matrix);
    format.fmt.pix_mp.quantization = static_cast<uint8_t>(range);
    format.fmt.pix_mp.xfer_func = static_cast<uint8_t>(transfer);
    mPorts.update(port == PortType::IN ? PortType::IN : PortType::OUT,
                  [&format](KV2PortProps& record) { takeColorAspects(format.fmt.pix_mp, record); });

    if (call(VIDIOC_S_FMT, &format)) return KV2_OK;
    return KV2_FAIL(mLog, noMemoryOr(KV2_BAD_VALUE), "failed to set Color Aspects on :%s", Str(port));
}

KV2Status KV2V4l2Driver::setCrop(const C2Rect& crop) {
    KV2_LOGD(mLog, "Setting crop (%u,%u) [%ux%u]", crop.left, crop.top, crop.width, crop.height);
    // The crop applies to the input port, where it selects the part of each picture that the
    // device reads. Here left and top come first, the other way round from C2Rect.
    v4l2_selection selection{
        .type = raw(PortType::IN),
        .target = V4L2_SEL_TGT_CROP,
        .r = {static_cast<int32_t>(crop.left), static_cast<int32_t>(crop.top), crop.width, crop.height},
    };
    return call(VIDIOC_S_SELECTION, &selection) ? KV2_OK : KV2_FAIL(mLog, KV2_ERROR, "Failed to set Crop");
}

KV2Status KV2V4l2Driver::setComposeRectangle(uint32_t width, uint32_t height) {
    // V4L2_SEL_FLAG_LE asks the driver not to round the rectangle up: for 1280x720 it may settle
    // on something smaller, but not larger. The offset stays zero, and the rectangle that the
    // driver writes back is not looked at.
    v4l2_selection selection{
        .type = raw(PortType::IN),
        .target = V4L2_SEL_TGT_COMPOSE,
        .flags = V4L2_SEL_FLAG_LE,
        .r = {.width = width, .height = height},
    };
    return call(VIDIOC_S_SELECTION, &selection) ? KV2_OK : KV2_FAIL(mLog, KV2_ERROR, "Failed to SEL_TGT_COMPOSE");
}

KV2Status KV2V4l2Driver::getMinNumBuffers(PortType port, int& count) {
    RETURN_IF_ERROR(requireDevice());
    // Read into a local so that count keeps the caller's value on failure.
    int32_t minimum = 0;
    if (!tryRead(minBuffersControl(port), minimum)) {
        return KV2_FAIL(mLog, KV2_ERROR, "failed to get driver in min buffers");
    }
    count = minimum;
    return KV2_OK;
}

KV2Status KV2V4l2Driver::setMinNumBuffers(PortType port, int count) {
    RETURN_IF_ERROR(requireDevice());
    if (int32_t discarded = count; !tryRead(minBuffersControl(port), discarded)) {
        return KV2_FAIL(mLog, KV2_ERROR, "failed to set minimum buffers of %d for port:%s", count, Str(port));
    }
    mPorts.update(sideOf(port), [count](KV2PortProps& record) { record.minBuffers = count; });
    return KV2_OK;
}

KV2Status KV2V4l2Driver::setNumBuffersVb2QSetup(PortType port, int count) {
    RETURN_IF_ERROR(requireDevice());
    // With V4L2_MEMORY_DMABUF the device allocates no picture memory; the call only sets up slots
    // for buffers that come from elsewhere. A count of 0 gives the slots back.
    v4l2_requestbuffers request{.count = static_cast<uint32_t>(count), .type = raw(port), .memory = V4L2_MEMORY_DMABUF};
    if (!call(VIDIOC_REQBUFS, &request)) {
        return KV2_FAIL(mLog, KV2_ERROR, "failed to set maximum number of buffers of %d for port:%s", count, Str(port));
    }
    // A kernel may grant fewer than asked, and refuses to queue any index beyond its grant.
    const uint32_t granted = request.count;
    // With 32 asked and 20 granted this warns and goes on with 20. A smaller grant is no error,
    // and a count of 0 is no reason to warn.
    if (count > 0 && granted < static_cast<uint32_t>(count)) {
        KV2_LOGW(mLog, "The driver granted %u of %d buffers for port:%s", granted, count, Str(port));
    }
    mPorts.update(sideOf(port), [granted](KV2PortProps& record) { record.maxBuffers = granted; });
    BufferList& list = isOutputSide(port) ? *mOutputList : *mInputList;
    // Frames and metadata have separate grants in the list, while the port record has one
    // maxBuffers for the side.
    list.setGranted(isMeta(port) ? BufferList::Queue::Metadata : BufferList::Queue::Frames, static_cast<int>(granted));
    return KV2_OK;
}

KV2Status KV2V4l2Driver::setActualNumBuffers(PortType port, int count) {
    // Bookkeeping only; the device learns its number of buffers through setNumBuffersVb2QSetup.
    mPorts.update(sideOf(port), [count](KV2PortProps& record) { record.actualBuffers = count; });
    return KV2_OK;
}

KV2Status KV2V4l2Driver::getMetaBufferSize(PortType port, int* size) {
    v4l2_format format;
    // The answer is read through the meta member of the format union, which holds only for a
    // metadata port.
    RETURN_IF_ERROR(readFormat(port, format));
    *size = static_cast<int>(format.fmt.meta.buffersize);
    // The size is kept in the record of the frame port, as metadata ports share it.
    mPorts.update(port == PortType::OUT_META ? PortType::OUT : PortType::IN,
                  [size](KV2PortProps& record) { record.metaSize = *size; });
    return KV2_OK;
}

KV2Status KV2V4l2Driver::getNumPlanesAndMetdataSize(PortType port, int* metaSize) {
    v4l2_format format;
    RETURN_IF_ERROR(readFormat(port, format));
    const uint32_t planes = format.fmt.pix_mp.num_planes;
    // With more than one plane the last one holds the metadata: for 2 planes its size is
    // plane_fmt[1].sizeimage. The upper bound keeps the index inside plane_fmt.
    if (planes > 1 && planes <= VIDEO_MAX_PLANES) {
        *metaSize = static_cast<int>(format.fmt.pix_mp.plane_fmt[planes - 1].sizeimage);
    }
    // With a single plane *metaSize has not been written, and the caller's own value is recorded,
    // so it must be initialised before the call.
    mPorts.update(port, [planes, metaSize](KV2PortProps& record) {
        record.numPlanes = planes;
        record.metaSize = *metaSize;
    });
    return KV2_OK;
}

bool KV2V4l2Driver::makeSufficientToInsufficient(uint32_t height, uint32_t width) const {
    // Compares with the recorded input size, not with the device's. Mind the order of the
    // parameters: height comes before width.
    const KV2PortProps input = mPorts.get(PortType::IN);
    if (height == input.height && width == input.width) return false;
    KV2_LOGD(mLog, "Convert sufficient to insufficient due to change in resolution");
    return true;
}

}  // namespace kv2
