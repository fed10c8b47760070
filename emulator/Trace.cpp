/*
 * Turns an ioctl and its argument into a Call, which holds a line of text for the trace and the
 * type, controls and command as separate fields. describeCall finds the request in kRequests,
 * which supplies its name and the function that reads its argument. describeResult follows once
 * the ioctl has ended; it rebuilds the description if the answer is the interesting part, and then
 * adds the outcome. Arguments arrive as untyped pointers, so each table entry must name the very
 * struct its request carries.
 */
#include "Trace.h"

#include <linux/media.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>

namespace kv2::emulator {
namespace {

// One piece of text is cut off at 159 characters; the attribute lets the compiler check arguments
// against the format.
[[gnu::format(printf, 2, 3)]] void append(Call& call, const char* format, ...) {
    std::array<char, 160> text;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    call.text += text.data();
}

void describeType(Call& call, const uint32_t& type) {
    call.type = type;
    append(call, " type=%u", type);
}

// A fourcc keeps its first letter in the lowest byte, so on a little-endian machine the bytes are
// already in reading order: 0x3231564e prints as NV12. There is no terminating zero, which is why
// the format limits the length to 4.
void describeFourcc(Call& call, uint32_t fourcc) {
    std::array<char, sizeof(fourcc)> letters;
    std::memcpy(letters.data(), &fourcc, sizeof(fourcc));
    std::ranges::replace_if(letters, [](char letter) { return letter < ' ' || letter > '~'; }, '.');
    append(call, " format=%.4s", letters.data());
}

void describe(Call& call, const int& number) {
    append(call, " fd=%d", number);
}

void describe(Call& call, const uint32_t& type) {
    describeType(call, type);
}

void describe(Call& call, const v4l2_control& control) {
    call.controls.push_back({control.id, control.value});
    append(call, " id=0x%x value=%d", control.id, control.value);
}

// The controls are pushed in the order of the batch, and nameRefusedEntry relies on that when it
// turns a position into error_idx.
void describe(Call& call, const v4l2_ext_controls& batch) {
    if (batch.which == V4L2_CTRL_WHICH_REQUEST_VAL) append(call, " request=%d", batch.request_fd);
    // A missing array or a count above the V4L2 limit is not followed, and the call then lists no
    // controls.
    if (!batch.controls || batch.count > V4L2_CID_MAX_CTRLS) return;
    for (const v4l2_ext_control& each : std::span(batch.controls, batch.count)) {
        describe(call, v4l2_control{each.id, each.value});
    }
}

void describe(Call& call, const v4l2_queryctrl& query) {
    call.controls.push_back({query.id});
    append(call, " id=0x%x", query.id);
}

void describe(Call& call, const v4l2_querymenu& query) {
    // The menu index takes the place of the value, as a menu query has none.
    call.controls.push_back({query.id, static_cast<int32_t>(query.index)});
    append(call, " id=0x%x index=%u", query.id, query.index);
}

void describe(Call& call, const v4l2_format& format) {
    describeType(call, format.type);
    // `fmt` is a union. A type that isn't multiplanar is read as a metadata format, of which only
    // the buffer size is shown.
    if (!V4L2_TYPE_IS_MULTIPLANAR(format.type)) return append(call, " size=%u", format.fmt.meta.buffersize);
    const v4l2_pix_format_mplane& pixels = format.fmt.pix_mp;
    describeFourcc(call, pixels.pixelformat);
    append(call, " width=%u height=%u size=%u primaries=%u transfer=%u matrix=%u range=%u", pixels.width, pixels.height,
           pixels.plane_fmt[0].sizeimage, pixels.colorspace, pixels.xfer_func, pixels.ycbcr_enc, pixels.quantization);
}

void describe(Call& call, const v4l2_fmtdesc& entry) {
    describeType(call, entry.type);
    append(call, " index=%u", entry.index);
    describeFourcc(call, entry.pixelformat);
    append(call, " flags=0x%x", entry.flags);
}

void describe(Call& call, const v4l2_frmsizeenum& sizes) {
    describeFourcc(call, sizes.pixel_format);
}

void describe(Call& call, const v4l2_selection& selection) {
    describeType(call, selection.type);
    const v4l2_rect& rect = selection.r;
    append(call, " target=0x%x left=%d top=%d width=%u height=%u", selection.target, rect.left, rect.top, rect.width,
           rect.height);
}

void describe(Call& call, const v4l2_streamparm& parameters) {
    describeType(call, parameters.type);
    // Serves output queues as well, because the capture and output parameters keep the interval at
    // the same place in the union.
    const v4l2_fract& interval = parameters.parm.capture.timeperframe;
    append(call, " interval=%u/%u", interval.numerator, interval.denominator);
}

void describe(Call& call, const v4l2_requestbuffers& request) {
    describeType(call, request.type);
    append(call, " count=%u", request.count);
}

void describe(Call& call, const v4l2_buffer& buffer) {
    describeType(call, buffer.type);
    // For multiplanar types `length` counts planes and `m` holds a pointer to them; for others
    // `length` is a size in bytes and `m` is no plane array. The type must therefore be tested
    // before the pointer.
    const bool hasPlane = V4L2_TYPE_IS_MULTIPLANAR(buffer.type) && buffer.length > 0 && buffer.m.planes;
    append(call, " index=%u bytesused=%u flags=0x%x timestamp=%ld.%06ld", buffer.index,
           hasPlane ? buffer.m.planes[0].bytesused : buffer.bytesused, buffer.flags, buffer.timestamp.tv_sec,
           buffer.timestamp.tv_usec);
    // The field shares its place with a reserved one and means a request only when this flag is
    // set.
    if (buffer.flags & V4L2_BUF_FLAG_REQUEST_FD) append(call, " request=%d", buffer.request_fd);
}

void describe(Call& call, const v4l2_event_subscription& subscription) {
    describeType(call, subscription.type);
}

void describe(Call& call, const v4l2_event& event) {
    describeType(call, event.type);
}

// Covers the decoder and the encoder command alike, which are different structs with the same
// `cmd` field.
template <typename Command>
    requires requires(Command command) { command.cmd; }
void describe(Call& call, const Command& command) {
    call.command = command.cmd;
    append(call, " command=%u", command.cmd);
}

// Gives all descriptions one signature, so that a single table can hold them. The cast is
// unchecked.
template <typename Argument>
void describeAs(Call& call, const void* argument) {
    describe(call, *static_cast<const Argument*>(argument));
}

struct Request {
    uint32_t request;
    const char* name;
    // Without one, the trace shows just the request's name.
    void (*describe)(Call&, const void*) = nullptr;
    bool showsAnswer = false;  ///< what it answers says more than what it was given
};

// Yields the number and the spelling together: the first use expands to the ioctl's value, while #
// keeps the name as written.
#define NAMED(request) request, #request

// A request marked true is described twice, before the call with what was given and after success
// with what came back.
constexpr Request kRequests[] = {
    {NAMED(VIDIOC_QBUF), describeAs<v4l2_buffer>},
    {NAMED(VIDIOC_DQBUF), describeAs<v4l2_buffer>, true},
    {NAMED(VIDIOC_QUERYCAP)},
    {NAMED(VIDIOC_ENUM_FMT), describeAs<v4l2_fmtdesc>, true},
    {NAMED(VIDIOC_ENUM_FRAMESIZES), describeAs<v4l2_frmsizeenum>},
    {NAMED(VIDIOC_G_FMT), describeAs<v4l2_format>, true},
    {NAMED(VIDIOC_S_FMT), describeAs<v4l2_format>},
    {NAMED(VIDIOC_G_SELECTION), describeAs<v4l2_selection>, true},
    {NAMED(VIDIOC_S_SELECTION), describeAs<v4l2_selection>},
    {NAMED(VIDIOC_S_PARM), describeAs<v4l2_streamparm>},
    {NAMED(VIDIOC_REQBUFS), describeAs<v4l2_requestbuffers>},
    {NAMED(VIDIOC_STREAMON), describeAs<uint32_t>},
    {NAMED(VIDIOC_STREAMOFF), describeAs<uint32_t>},
    {NAMED(VIDIOC_QUERYCTRL), describeAs<v4l2_queryctrl>},
    {NAMED(VIDIOC_QUERYMENU), describeAs<v4l2_querymenu>},
    {NAMED(VIDIOC_G_CTRL), describeAs<v4l2_control>, true},
    {NAMED(VIDIOC_S_CTRL), describeAs<v4l2_control>},
    {NAMED(VIDIOC_S_EXT_CTRLS), describeAs<v4l2_ext_controls>},
    {NAMED(VIDIOC_SUBSCRIBE_EVENT), describeAs<v4l2_event_subscription>},
    {NAMED(VIDIOC_UNSUBSCRIBE_EVENT), describeAs<v4l2_event_subscription>},
    {NAMED(VIDIOC_DQEVENT), describeAs<v4l2_event>, true},
    {NAMED(VIDIOC_DECODER_CMD), describeAs<v4l2_decoder_cmd>},
    {NAMED(VIDIOC_ENCODER_CMD), describeAs<v4l2_encoder_cmd>},
    {NAMED(MEDIA_IOC_DEVICE_INFO)},
    {NAMED(MEDIA_IOC_REQUEST_ALLOC), describeAs<int>, true},
    {NAMED(MEDIA_REQUEST_IOC_QUEUE)},
    {NAMED(MEDIA_REQUEST_IOC_REINIT)},
};

#undef NAMED

// Searches from the top, so the buffer requests at the head of the table are found soonest.
const Request* findRequest(unsigned long request) {
    const Request* found = std::ranges::find(kRequests, request, &Request::request);
    return found == std::end(kRequests) ? nullptr : found;
}

}  // namespace

Call describeCall(uint32_t request, const void* argument) {
    Call call{.request = request};
    const Request* known = findRequest(request);
    // An unlisted request keeps its number as text, and its argument is never read.
    if (!known) {
        append(call, "0x%x", request);
        return call;
    }
    call.text = known->name;
    // Needs an argument that isn't null; ioctlOnNode has already turned null away for requests
    // that carry one.
    if (known->describe) known->describe(call, argument);
    return call;
}

void describeResult(Call& call, const void* argument, int error) {
    const Request* known = findRequest(call.request);
    // A failed call keeps the description of what it was given, since its argument need not hold
    // an answer.
    if (error == 0 && known && known->showsAnswer) call = describeCall(known->request, argument);
    // Set after the rebuild above, which replaces the whole Call.
    call.error = error;
    const char* name = error == 0 ? nullptr : strerrorname_np(error);
    // A known error prints its name, as in " -> EINVAL"; success and numbers without a name print
    // the number, as in " -> 0".
    name ? append(call, " -> %s", name) : append(call, " -> %d", error);
}

}  // namespace kv2::emulator
