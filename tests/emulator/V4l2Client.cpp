/*
 * Drives a V4L2 memory-to-memory video device with plain ioctls, pairing each frame buffer with a
 * metadata buffer of the same index. Inputs enter through feed, which pumps the device while all
 * input buffers are taken. pumpUntil polls and passes events, outputs and inputs to the take
 * methods, which fill outputs and returnedInputs. Formats are set before start: an encoder streams
 * its output from then on, a decoder only after a source change has announced the format.
 * mQueuedInputs holds the input indices in use, and mChangePending decides whether a sequence ends
 * in a new format or in the end of the stream.
 */
#include "V4l2Client.h"

#include <fcntl.h>
#include <linux/media.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace kv2::test {
namespace {

using emulator::Payload;
using v4l2::MetaBufferHeader;
using v4l2::MetaPayloadHeader;

// The limit for one poll, not for a whole pumpUntil: any activity of the device starts it afresh.
constexpr int kStallMs = 30'000;
constexpr int64_t kMicrosPerSecond = 1'000'000;

// Takes the errno as a value, so it wraps any call that answers one: EINVAL with "S_FMT" reads
// "S_FMT: Invalid argument".
void check(int error, const char* what) {
    if (error != 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(error));
}

bool isMeta(uint32_t type) {
    return type == kInMeta || type == kOutMeta;
}

// Lays out the header, one entry per payload, then the bytes back to back, and returns the bytes
// used. With H and E as the sizes of header and entry, payloads of 8 and 4 bytes start at H+2E and
// H+2E+8, and the result is H+2E+12. The memory must have room for that total.
uint32_t writeMetadata(std::span<uint8_t> memory, const std::vector<Payload>& payloads) {
    std::ranges::fill(memory, 0);
    const auto count = static_cast<uint32_t>(payloads.size());
    uint32_t offset = sizeof(MetaBufferHeader) + count * sizeof(MetaPayloadHeader);
    for (uint32_t i = 0; i < count; ++i) {
        const auto size = static_cast<uint32_t>(payloads[i].bytes.size());
        const MetaPayloadHeader entry{v4l2::MetadataType{payloads[i].type}, size, v4l2::kMetadataVersion, offset};
        std::memcpy(&memory[sizeof(MetaBufferHeader) + i * sizeof(entry)], &entry, sizeof(entry));
        std::ranges::copy(payloads[i].bytes, memory.begin() + offset);
        offset += size;
    }
    // Written last, because the total size is known only after the loop.
    const MetaBufferHeader header{count, offset, v4l2::kMetadataVersion};
    std::memcpy(memory.data(), &header, sizeof(header));
    return offset;
}

std::vector<Payload> readMetadata(std::span<const uint8_t> memory) {
    std::vector<Payload> payloads;
    MetaBufferHeader header{};
    // A buffer that came back with no bytes used keeps the zeroed header and so yields no
    // payloads.
    if (!memory.empty()) std::memcpy(&header, memory.data(), sizeof(header));
    for (uint32_t i = 0; i < header.count; ++i) {
        MetaPayloadHeader entry;
        std::memcpy(&entry, &memory[sizeof(header) + i * sizeof(entry)], sizeof(entry));
        if (entry.offset + entry.size > memory.size()) throw std::runtime_error("a payload beyond the bytes used");
        const auto bytes = memory.subspan(entry.offset, entry.size);
        // The bytes are copied, so the payloads stay valid once the buffer is queued again.
        payloads.push_back({entry.type, {bytes.begin(), bytes.end()}, entry.flags});
    }
    return payloads;
}

}  // namespace

int ioctlError(int fd, unsigned long request, void* argument) {
    // errno counts only after a failure, since a successful call may leave an old value in it.
    return ioctl(fd, request, argument) == 0 ? 0 : errno;
}

DmaBuffer::DmaBuffer(size_t size) : mFd(memfd_create("dma", MFD_CLOEXEC)) {
    // A memfd starts out empty, and touching mapped pages beyond its end raises SIGBUS, so it gets
    // its size before it is mapped. A failed memfd_create surfaces here too, as ftruncate rejects
    // the descriptor -1.
    check(ftruncate(mFd, static_cast<off_t>(size)) == 0 ? 0 : errno, "ftruncate");
    // The mapping is shared so that writes made through the descriptor show up in these bytes, and
    // the other way round.
    mBytes = {static_cast<uint8_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, mFd, 0)), size};
}

DmaBuffer::~DmaBuffer() {
    munmap(mBytes.data(), mBytes.size());
    close(mFd);
}

// The pointer leads into this buffer's own vector, so it lasts only while that vector is left
// unchanged.
const Payload* V4l2Client::Buffer::payload(uint32_t type) const {
    const auto found = std::ranges::find(payloads, type, &Payload::type);
    return found == payloads.end() ? nullptr : &*found;
}

// O_NONBLOCK makes VIDIOC_DQBUF fail at once when nothing is ready, which is how the loops in
// takeOutputs and takeInputs end.
V4l2Client::V4l2Client(const char* node)
    : mIsDecoder(std::string_view(node) == kZdrvDecoderNode), mFd(open(node, O_RDWR | O_NONBLOCK | O_CLOEXEC)) {
    check(mFd < 0 ? errno : 0, node);
    // V4L2 delivers only events that were subscribed to; without these, pumpUntil would never
    // learn of a new format.
    for (const uint32_t type : {V4L2_EVENT_SOURCE_CHANGE, V4L2_EVENT_EOS}) {
        v4l2_event_subscription subscription{.type = type};
        check(call(VIDIOC_SUBSCRIBE_EVENT, &subscription), "subscribe");
    }
}

// mMemory is destroyed after this body, so the mapped buffers outlive the client's descriptor of
// the device.
V4l2Client::~V4l2Client() {
    close(mFd);
    for (const int request : mRequests) close(request);
    if (mMediaFd >= 0) close(mMediaFd);
}

int V4l2Client::setControl(uint32_t id, int32_t value) const {
    v4l2_control control{id, value};
    return call(VIDIOC_S_CTRL, &control);
}

int32_t V4l2Client::control(uint32_t id) const {
    v4l2_control control{id, 0};
    check(call(VIDIOC_G_CTRL, &control), "G_CTRL");
    return control.value;
}

int V4l2Client::setControls(const std::vector<emulator::Control>& controls, int requestFd,
                            uint32_t* failedEntry) const {
    std::vector<v4l2_ext_control> entries(controls.size());
    for (size_t i = 0; i < controls.size(); ++i) {
        entries[i].id = controls[i].id;
        entries[i].value = controls[i].value;
    }
    v4l2_ext_controls batch{};
    // Without a request the values become the current ones; with one they are stored in it and
    // apply with the buffer it carries.
    batch.which = requestFd < 0 ? V4L2_CTRL_WHICH_CUR_VAL : V4L2_CTRL_WHICH_REQUEST_VAL;
    batch.count = static_cast<uint32_t>(entries.size());
    batch.request_fd = requestFd;
    batch.controls = entries.data();
    const int error = call(VIDIOC_S_EXT_CTRLS, &batch);
    if (failedEntry) *failedEntry = batch.error_idx;
    return error;
}

// The format as the driver adjusted it is dropped here, so a caller that needs the real sizes asks
// format or bufferSize afterwards.
int V4l2Client::setFormat(uint32_t type, uint32_t fourcc, uint32_t width, uint32_t height,
                          emulator::Colour colour) const {
    v4l2_format format{.type = type};
    v4l2_pix_format_mplane& pixels = format.fmt.pix_mp;
    pixels = {.width = width, .height = height, .pixelformat = fourcc, .colorspace = colour.primaries};
    pixels.xfer_func = static_cast<uint8_t>(colour.transfer);
    pixels.ycbcr_enc = static_cast<uint8_t>(colour.matrix);
    pixels.quantization = static_cast<uint8_t>(colour.range);
    return call(VIDIOC_S_FMT, &format);
}

v4l2_pix_format_mplane V4l2Client::format(uint32_t type) const {
    v4l2_format format{.type = type};
    check(call(VIDIOC_G_FMT, &format), "G_FMT");
    return format.fmt.pix_mp;
}

uint32_t V4l2Client::bufferSize(uint32_t type) const {
    v4l2_format format{.type = type};
    check(call(VIDIOC_G_FMT, &format), "G_FMT");
    return isMeta(type) ? format.fmt.meta.buffersize : format.fmt.pix_mp.plane_fmt[0].sizeimage;
}

int V4l2Client::setSelection(uint32_t target, emulator::Rect rect) const {
    v4l2_selection selection{.type = kIn, .target = target};
    selection.r = {static_cast<int32_t>(rect.left), static_cast<int32_t>(rect.top), rect.width, rect.height};
    return call(VIDIOC_S_SELECTION, &selection);
}

// The crop belongs to the raw pictures, which are a decoder's output but an encoder's input.
emulator::Rect V4l2Client::visible() const {
    v4l2_selection selection{.type = mIsDecoder ? kOut : kIn, .target = V4L2_SEL_TGT_CROP};
    check(call(VIDIOC_G_SELECTION, &selection), "G_SELECTION");
    const v4l2_rect& rect = selection.r;
    return {static_cast<uint32_t>(rect.left), static_cast<uint32_t>(rect.top), rect.width, rect.height};
}

int V4l2Client::setFrameRate(uint32_t framesPerSecond) const {
    v4l2_streamparm parameters{.type = kOut};
    // The field is the duration of a frame, so 30 frames per second become 1/30 s.
    parameters.parm.capture.timeperframe = {1, framesPerSecond};
    return call(VIDIOC_S_PARM, &parameters);
}

// With DMABUF the driver sets up slots without memory, which queue supplies on each QBUF. A count
// of 0 frees the slots.
int V4l2Client::requestBuffers(uint32_t type, uint32_t count) const {
    v4l2_requestbuffers request{.count = count, .type = type, .memory = V4L2_MEMORY_DMABUF};
    return call(VIDIOC_REQBUFS, &request);
}

int V4l2Client::sendStop() const {
    v4l2_decoder_cmd decoder{.cmd = V4L2_DEC_CMD_STOP};
    v4l2_encoder_cmd encoder{.cmd = V4L2_ENC_CMD_STOP};
    return mIsDecoder ? call(VIDIOC_DECODER_CMD, &decoder) : call(VIDIOC_ENCODER_CMD, &encoder);
}

int V4l2Client::sendStart() const {
    v4l2_decoder_cmd decoder{.cmd = V4L2_DEC_CMD_START};
    v4l2_encoder_cmd encoder{.cmd = V4L2_ENC_CMD_START};
    return mIsDecoder ? call(VIDIOC_DECODER_CMD, &decoder) : call(VIDIOC_ENCODER_CMD, &encoder);
}

// Answers 0 when the time runs out, which pumpUntil takes for a stall.
int V4l2Client::poll(int timeoutMs) const {
    pollfd entry{mFd, POLLIN | POLLOUT | POLLPRI, 0};
    check(::poll(&entry, 1, timeoutMs) < 0 ? errno : 0, "poll");
    return entry.revents;
}

int V4l2Client::allocateRequest() {
    // Opened on first use. If that fails, the descriptor stays -1 and the ioctl below reports the
    // error.
    if (mMediaFd < 0) mMediaFd = open("/dev/media0", O_RDWR | O_CLOEXEC);
    int request = -1;
    check(ioctlError(mMediaFd, MEDIA_IOC_REQUEST_ALLOC, &request), "REQUEST_ALLOC");
    return mRequests.emplace_back(request);
}

void V4l2Client::start() {
    using namespace v4l2;
    check(setControl(V4L2_CID_MPEG_ZDRV_METADATA_BUFFER_TAG, kMetaOn | kMetaSentWithInputs | kMetaReturnedWithOutputs),
          "buffer tag");
    // An encoder's output format is known by now. A decoder's output waits for the first source
    // change, which takeEvent turns into startOutput.
    if (!mIsDecoder) {
        check(setControl(V4L2_CID_MPEG_ZDRV_METADATA_SEQ_HEADER_NAL, kMetaOn | kMetaReturnedWithOutputs), "header");
        startOutput();
    }
    startSide(kIn, kInMeta, kInputBuffers);
}

void V4l2Client::stop() {
    stopSide(kIn, kInMeta);
    stopSide(kOut, kOutMeta);
    mQueuedInputs.clear();
    // With both flags down, a decoder's next source change starts the output at once instead of
    // waiting for a LAST buffer. mMemory stays for reuse.
    mOutputStreaming = mChangePending = false;
}

void V4l2Client::feed(const Input& input) {
    // Fewer than eight queued inputs leave a free index among 0 to 7, so the search below stays in
    // range: with 0, 1 and 3 queued it picks 2.
    pumpUntil([&] { return mQueuedInputs.size() < kInputBuffers; });
    uint32_t index = 0;
    while (mQueuedInputs.contains(index)) ++index;
    mQueuedInputs[index] = input.tag;

    std::vector<Payload> payloads = input.payloads;
    payloads.push_back(Payload::Of(v4l2::METADATA_BUFFER_TAG, input.tag));
    queueMetadata(kInMeta, index, payloads);

    // A decoder's input is as long as its bytes, while an encoder's counts as at least one full
    // frame. The memory is at least 1 byte even for an empty input, because mmap refuses a length
    // of 0.
    const size_t used = std::max<size_t>(input.bytes.size(), mIsDecoder ? 0 : bufferSize(kIn));
    std::ranges::copy(input.bytes, memory(kIn, index, std::max<size_t>(used, 1)).bytes().begin());
    if (input.codecConfig) check(setControl(V4L2_CID_MPEG_ZDRV_CODEC_CONFIG, 1), "codec config");
    if (!useRequests) return queue(kIn, index, static_cast<uint32_t>(used), input.timestamp);

    // Each input index keeps its own request, which REINIT empties for the next use. The kernel
    // refuses that while a request is still in progress, so the index has to be free first.
    if (!mRequestOfIndex.contains(index)) mRequestOfIndex[index] = allocateRequest();
    const int request = mRequestOfIndex[index];
    check(ioctlError(request, MEDIA_REQUEST_IOC_REINIT), "REQUEST_REINIT");
    if (!input.controls.empty()) check(setControls(input.controls, request), "S_EXT_CTRLS");
    queue(kIn, index, static_cast<uint32_t>(used), input.timestamp, request);
    // Up to here the controls and the frame are only gathered in the request; this hands them over
    // together. The metadata buffer was queued on its own.
    check(ioctlError(request, MEDIA_REQUEST_IOC_QUEUE), "REQUEST_QUEUE");
}

// The condition is tested before each poll, so nothing is dequeued if it holds already. Events go
// first because they can start the output that takeOutputs then reads.
void V4l2Client::pumpUntil(const std::function<bool()>& condition) {
    while (!condition()) {
        const int ready = poll(kStallMs);
        if (ready == 0 || (ready & POLLERR)) throw std::runtime_error("the device stalled or failed");
        if (ready & POLLPRI) takeEvent();
        if (ready & POLLIN) takeOutputs();
        if (ready & POLLOUT) takeInputs();
    }
}

void V4l2Client::drain() {
    // endsOfStream keeps counting over the client's life, so the wait is for growth beyond this
    // value and not for a fixed number.
    const int before = endsOfStream;
    check(sendStop(), "STOP");
    pumpUntil([&] { return endsOfStream > before; });
    // The pump stops as soon as the end is counted, so inputs that came back by then may still
    // wait to be dequeued.
    takeInputs();
    check(sendStart(), "START");
}

// STREAMOFF takes back all queued inputs without a DQBUF, so they never reach returnedInputs and
// their indices are freed by hand. The output side keeps streaming.
void V4l2Client::flush() {
    for (const uint32_t type : {kIn, kInMeta}) check(streamOff(type), "STREAMOFF");
    for (const uint32_t type : {kInMeta, kIn}) check(streamOn(type), "STREAMON");
    mQueuedInputs.clear();
}

// The list is emptied before the first buffer is queued, so no index can be given back twice.
void V4l2Client::giveBackOutputs() {
    for (const uint32_t index : std::exchange(mKeptOutputs, {})) queueOutput(index);
}

// Buffers only grow: one of 100 bytes serves a request for 60 as it is, but for 200 it is
// replaced, and its contents and descriptor are gone. Call it only for an index that is not
// queued.
DmaBuffer& V4l2Client::memory(uint32_t type, uint32_t index, size_t size) {
    std::unique_ptr<DmaBuffer>& buffer = mMemory[{type, index}];
    if (!buffer || buffer->bytes().size() < size) buffer = std::make_unique<DmaBuffer>(size);
    return *buffer;
}

// Needs an earlier call of memory for the same type and index, or at() throws.
void V4l2Client::queue(uint32_t type, uint32_t index, uint32_t used, int64_t timestamp, int requestFd) {
    const DmaBuffer& dma = *mMemory.at({type, index});
    v4l2_plane plane{.bytesused = used, .length = static_cast<uint32_t>(dma.bytes().size())};
    plane.m.fd = dma.fd();
    v4l2_buffer buffer{.index = index, .type = type, .memory = V4L2_MEMORY_DMABUF};
    // Splits microseconds into seconds and the rest: 1,234,567 becomes 1 s and 234,567 µs. dequeue
    // joins them again.
    buffer.timestamp = {timestamp / kMicrosPerSecond, timestamp % kMicrosPerSecond};
    if (isMeta(type)) {
        buffer.bytesused = used;
        buffer.length = plane.length;
        buffer.m.fd = dma.fd();
    } else {
        // For a multi-planar frame the length counts planes, whereas for metadata it is the size
        // in bytes.
        buffer.length = 1;
        buffer.m.planes = &plane;
    }
    if (requestFd >= 0) {
        buffer.flags = V4L2_BUF_FLAG_REQUEST_FD;
        buffer.request_fd = requestFd;
    }
    check(call(VIDIOC_QBUF, &buffer), "QBUF");
}

void V4l2Client::queueMetadata(uint32_t type, uint32_t index, const std::vector<Payload>& payloads) {
    queue(type, index, writeMetadata(memory(type, index, bufferSize(type)).bytes(), payloads));
}

void V4l2Client::queueOutput(uint32_t index) {
    queueMetadata(kOutMeta, index, {Payload::Of(v4l2::METADATA_BUFFER_TAG, kOutputTag + index)});
    // Called for its effect: it makes the buffer exist at the current format's size before queue
    // looks it up.
    memory(kOut, index, mOutputFormat.plane_fmt[0].sizeimage);
    queue(kOut, index, 0);
}

// Takes a frame and then its metadata, which must be ready at the same moment and carry the same
// index. A frame that cannot be dequeued means that nothing is ready, so it ends the caller's loop
// without an error.
std::optional<V4l2Client::Buffer> V4l2Client::dequeue(uint32_t type, uint32_t metaType) {
    v4l2_plane plane{};
    v4l2_buffer frame{.type = type, .memory = V4L2_MEMORY_DMABUF, .length = 1};
    frame.m.planes = &plane;
    if (call(VIDIOC_DQBUF, &frame) != 0) return std::nullopt;

    v4l2_buffer meta{.type = metaType, .memory = V4L2_MEMORY_DMABUF};
    check(call(VIDIOC_DQBUF, &meta), "DQBUF of metadata");
    if (meta.index != frame.index) throw std::runtime_error("a frame came back with another's metadata");

    Buffer buffer{frame.index, frame.flags, frame.timestamp.tv_sec * kMicrosPerSecond + frame.timestamp.tv_usec};
    buffer.payloads = readMetadata(mMemory.at({metaType, meta.index})->bytes().first(meta.bytesused));
    if (type == kOut) {
        const auto bytes = mMemory.at({type, frame.index})->bytes().first(plane.bytesused);
        buffer.bytes.assign(bytes.begin(), bytes.end());
    }
    return buffer;
}

void V4l2Client::startSide(uint32_t type, uint32_t metaType, uint32_t count) {
    for (const uint32_t each : {metaType, type}) {
        check(requestBuffers(each, count), "REQBUFS");
        check(streamOn(each), "STREAMON");
    }
}

// Streaming ends before the buffers are released, since a queue in use does not let go of them.
void V4l2Client::stopSide(uint32_t type, uint32_t metaType) {
    for (const uint32_t each : {type, metaType}) {
        check(streamOff(each), "STREAMOFF");
        check(requestBuffers(each, 0), "REQBUFS");
    }
}

void V4l2Client::startOutput() {
    if (mIsDecoder) {
        // The format cannot change while buffers are allocated, so the old ones go first.
        stopSide(kOut, kOutMeta);
        const v4l2_pix_format_mplane offered = format(kOut);
        // The format that the device offers tells the depth of the stream, which chooses between
        // the client's two output formats.
        const bool deep =
            offered.pixelformat == V4L2_PIX_FMT_P010 || offered.pixelformat == V4L2_PIX_FMT_ZDRV_TP10_PKCM;
        check(setFormat(kOut, deep ? format10Bit : format8Bit, offered.width, offered.height), "S_FMT");
    }
    // Read back after S_FMT, because the driver may have adjusted it. queueOutput takes the buffer
    // size from here.
    mOutputFormat = format(kOut);
    mVisible = visible();
    const auto count = static_cast<uint32_t>(control(V4L2_CID_MIN_BUFFERS_FOR_CAPTURE));
    startSide(kOut, kOutMeta, count);
    mOutputStreaming = true;
    // Indices kept from the previous allocation mean nothing now, and every new buffer is queued
    // below.
    mKeptOutputs.clear();
    for (uint32_t index = 0; index < count; ++index) queueOutput(index);
}

void V4l2Client::takeEvent() {
    v4l2_event event{};
    check(call(VIDIOC_DQEVENT, &event), "DQEVENT");
    if (event.type == V4L2_EVENT_EOS) {
        // Collects finished pictures first, so they are in outputs before the end is counted.
        takeOutputs();
        endSequence();
    } else if (event.type == V4L2_EVENT_SOURCE_CHANGE) {
        ++sourceChanges;
        mChangePending = true;
        // While the output streams, pictures in the old format may still come, and the LAST buffer
        // ends them. Without a stream there is none to wait for, so the new output starts now.
        if (!mOutputStreaming) endSequence();
    }
}

void V4l2Client::takeOutputs() {
    while (std::optional<Buffer> output = dequeue(kOut, kOutMeta)) {
        // dequeue has copied the bytes, so the device may overwrite the buffer from here on.
        if (keepsOutputs) {
            mKeptOutputs.push_back(output->index);
        } else {
            queueOutput(output->index);
        }
        if (output->flags & V4L2_BUF_FLAG_LAST) {
            // The source change that this buffer belongs to may have been raised since the last poll.
            if (poll(0) & POLLPRI) takeEvent();
            // Leaves the loop, as endSequence may have replaced all output buffers.
            return endSequence();
        }
        if (const Payload* tag = output->payload(v4l2::METADATA_BUFFER_TAG)) output->tag = tag->as<uint64_t>();
        output->format = mOutputFormat;
        output->visible = mVisible;
        outputs.push_back(std::move(*output));
    }
}

void V4l2Client::takeInputs() {
    while (std::optional<Buffer> input = dequeue(kIn, kInMeta)) {
        // Extracting the entry frees the index, which is what feed waits for, and yields the tag
        // as it was sent.
        if (const auto queued = mQueuedInputs.extract(input->index)) input->tag = queued.mapped();
        returnedInputs.push_back(std::move(*input));
    }
}

void V4l2Client::endSequence() {
    // The flag is cleared before the restart, so the next LAST buffer counts as an end of stream
    // unless another change arrives.
    if (std::exchange(mChangePending, false)) {
        startOutput();
    } else {
        ++endsOfStream;
    }
}

}  // namespace kv2::test
