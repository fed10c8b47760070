/*
 * Decodes a client's bitstream buffers into raw pictures through an engine that is created when
 * the first input arrives. takeInput passes on codec configuration, probes data until the stream
 * is known, and then decodes picture by picture; deliverProduct puts the results into output
 * buffers. A new stream raises a source change, and mChange then holds back ordinary work until
 * the client answers with START or restarts the output queue. If fences are in use, an input is
 * kept after decoding so that it can go back naming the output and the fence of its picture.
 */
#include "DecoderSession.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "NullEngine.h"

namespace kv2::emulator {
namespace {

using v4l2::FrameLayout;

constexpr uint32_t kMinDimension = 16;
constexpr uint32_t kMinBitstreamSize = 1 << 20;
constexpr uint32_t kReorderDepthShift = 16;

constexpr uint32_t kCodecs[] = {V4L2_PIX_FMT_H264, V4L2_PIX_FMT_HEVC, V4L2_PIX_FMT_HEIC, V4L2_PIX_FMT_VP9,
                                V4L2_PIX_FMT_AV1};
// The order matters: the first kEightBitFormats entries are for 8-bit streams and the rest for
// deeper ones. The first of each group is the fallback in raiseSourceChange, so NV12 and P010.
constexpr uint32_t kRawFormats[] = {V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_ZDRV_NV12_PKCM, V4L2_PIX_FMT_NV21,
                                    V4L2_PIX_FMT_P010, V4L2_PIX_FMT_ZDRV_TP10_PKCM};
constexpr size_t kEightBitFormats = 3;

// Combines the kind of picture with the no-show bit, so an empty picture still reports its type.
uint32_t metaTypeOf(const Picture& picture) {
    const uint32_t shown = picture.empty ? uint32_t{v4l2::kMetaPictureNoShow} : 0;
    switch (picture.type) {
        case PictureType::Key: return shown | v4l2::kMetaPictureIdr;
        case PictureType::P: return shown | v4l2::kMetaPictureP;
        case PictureType::B: return shown | v4l2::kMetaPictureB;
    }
    return shown;
}

}  // namespace

DecoderSession::DecoderSession() : DeviceSession(V4L2_PIX_FMT_H264, V4L2_PIX_FMT_NV12, kMinDimension) {}

// Until the stream is known, all raw formats are offered. Afterwards its bit depth narrows them to
// the first three or the last two.
std::span<const uint32_t> DecoderSession::formatsOf(uint32_t type) const {
    if (type == kInputType) return kCodecs;
    const std::span<const uint32_t> all = kRawFormats;
    if (!mStream) return all;
    return mStream->bitDepth > 8 ? all.subspan(kEightBitFormats) : all.first(kEightBitFormats);
}

// An output format contributes its pixel format. The size also carries over to the output port,
// but not once the stream dictates it, nor when an input format arrives while output buffers exist
// that were made for the present size.
void DecoderSession::adoptFormat(uint32_t type, const Port& port) {
    if (type == kInputType) mInputPort = port;
    if (type == kOutputType) mOutputPort.fourcc = port.fourcc;
    if (mStream || (type == kInputType && mOutputs.hasBuffers())) return;
    mOutputPort = {mOutputPort.fourcc, port.width, port.height, port.colour};
}

// Half of an uncompressed NV12 frame, but at least 1 MiB. Without row padding, 1920x1080 gives
// 3110400 / 2 = 1555200 bytes, whereas 640x480 gives 230400 and is raised to 1048576.
uint32_t DecoderSession::bitstreamSize() const {
    return std::max(kMinBitstreamSize,
                    FrameLayout::Of(V4L2_PIX_FMT_NV12, mInputPort.width, mInputPort.height).size / 2);
}

uint32_t DecoderSession::metadataSize(uint32_t type) const {
    // A histogram alone fills a page.
    return type == kOutputMetaType ? 2 * kPageSize : kPageSize;
}

// Crop and compose give the same rectangle: the visible part of the stream or, before one is
// known, the whole output port.
int DecoderSession::getSelection(v4l2_selection& selection) {
    if (selection.type != kOutputType && selection.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
    if (selection.target != V4L2_SEL_TGT_CROP && selection.target != V4L2_SEL_TGT_COMPOSE) return EINVAL;
    selection.r = ToV4l2(mStream ? mStream->visible : Rect{0, 0, mOutputPort.width, mOutputPort.height});
    return 0;
}

int DecoderSession::setSelection(v4l2_selection&) {
    return EINVAL;
}

int DecoderSession::readControl(v4l2_control& control) {
    if (control.id == V4L2_CID_MPEG_ZDRV_SW_FENCE_FD) {
        // The client has to write the fence's id before it reads the descriptor, as the id selects
        // which fence is opened.
        return mFences.open(mControls[V4L2_CID_MPEG_ZDRV_SW_FENCE_ID], control.value);
    }
    if (mStream && control.id == V4L2_CID_MIN_BUFFERS_FOR_CAPTURE) {
        control.value = static_cast<int32_t>(mStream->minBuffers);
    } else if (mStream && control.id == V4L2_CID_MPEG_ZDRV_AV1D_FILM_GRAIN_PRESENT) {
        control.value = mStream->filmGrain;
    } else {
        return DeviceSession::readControl(control);
    }
    return 0;
}

// While a change is pending, START is the client's answer to it. It is refused with EBUSY until
// the end of the old sequence has been signalled, since resuming earlier would lose that signal.
int DecoderSession::start() {
    if (mChange == Change::None) return DeviceSession::start();
    if (mChange == Change::EndingSequence) return EBUSY;
    mChange = Change::None;
    mOutputs.resume();
    mOutputMeta.resume();
    return 0;
}

// Without mStream the next input is probed afresh and formatsOf offers all raw formats again.
void DecoderSession::onInputsRequested() {
    mEngineIsStale = true;
    mStream.reset();
    mChange = Change::None;
}

// Restarting the output queue also answers a source change. The reference tags and the ban on
// announcing belonged to the previous run.
void DecoderSession::onOutputStreamOn() {
    mChange = Change::None;
    mLatestOutputs.clear();
    mHasReordered = false;
}

void DecoderSession::onStreamOff(uint32_t type) {
    if (type == kInputType) mUnannouncedInput = nullptr;
    if (mAnnouncedOutput && type != kInputMetaType) {
        // Whoever was promised this picture must not wait for ever.
        finishOutput(*std::exchange(mAnnouncedOutput, nullptr), 0, V4L2_BUF_FLAG_ERROR);
        mFences.signal();
    }
    // Stopping the output queue during a change is part of the client's answer. There is no queue
    // left on which to signal an end, so that stage is skipped, and onOutputStreamOn completes the
    // answer.
    if (type == kOutputType && mChange != Change::None) {
        mChange = Change::AwaitingAnswer;
    } else {
        DeviceSession::onStreamOff(type);
    }
}

// A change goes from EndingSequence to AwaitingAnswer. If signalling the end still needs
// something, that need is returned and the state stays, so the next step tries again.
DeviceSession::Need DecoderSession::step() {
    if (mChange == Change::None) return DeviceSession::step();
    if (mChange == Change::AwaitingAnswer) return Need::Command;
    const Need need = signalEnd();
    if (need == Need::Nothing) mChange = Change::AwaitingAnswer;
    return need;
}

// With the event enabled, the end is reported without using up an output buffer.
DeviceSession::Need DecoderSession::signalEnd() {
    if (!mControls[V4L2_CID_MPEG_ZDRV_LAST_FLAG_EVENT_ENABLE]) return DeviceSession::signalEnd();
    raiseEvent(V4L2_EVENT_EOS);
    return Need::Nothing;
}

void DecoderSession::flushEngine() {
    mSlices.clear();
    if (mEngine) mEngine->flush();
}

// Each call does one stage. Creating the engine or finding a stream doesn't consume the input, so
// the same buffer comes back for the next stage; the checks that return a need also come before
// beginInput for that reason.
DeviceSession::Need DecoderSession::takeInput(Buffer& input) {
    if (!mEngine) return makeEngine();
    if (input.codecConfig) return configure(input);
    if (!mStream) return probe(input);
    if (!mOutputs.isStreaming()) return Need::Command;
    // A kernel's memory-to-memory decoder runs a job only with a buffer on both queues: without an output buffer, the
    // inputs stay with the device.
    if (!readyOutput()) return Need::Output;

    const Slice slice = sliceKindOf(input);
    if (slice == Slice::Unknown) return Need::Input;
    beginInput(input);
    // Bytes are copied only for pictures spread over several buffers. Of three slices, the first
    // two are appended and returned at once, and the third is appended because mSlices is no
    // longer empty, then all are decoded together.
    if (slice == Slice::NotLast || !mSlices.empty()) {
        mSlices.insert(mSlices.end(), input.content().begin(), input.content().end());
    }
    if (slice == Slice::Last) return decode(input);
    returnInput(input, false, 0);
    return Need::Nothing;
}

DeviceSession::Need DecoderSession::makeEngine() {
    const EngineKind kind = chooseEngine();
    const DecoderSettings settings{
        .codec = mInputPort.fourcc,
        .width = mInputPort.width,
        .height = mInputPort.height,
        .lowLatency = usesFences() || mControls[V4L2_CID_MPEG_ZDRV_LOWLATENCY_REQUEST] ||
                      mControls[V4L2_CID_MPEG_ZDRV_THUMBNAIL_MODE],
        .threads = harness().read(&Harness::State::threads),
        .controls = mControls,
    };
    // Slices gathered for an earlier engine would otherwise be put in front of the new engine's
    // first picture.
    mSlices.clear();
    mEngine =
        unlocked([&] { return kind == EngineKind::Null ? makeNullDecoder(settings) : makeCodecDecoder(settings); });
    return Need::Nothing;
}

// Configuration yields no picture, so it isn't counted as a frame; a refusal shows as an error on
// the returned buffer.
DeviceSession::Need DecoderSession::configure(Buffer& input) {
    beginInput(input);
    const bool accepted = unlocked([&] { return mEngine->configure(input.content()); });
    returnInput(input, !accepted, 0);
    return Need::Nothing;
}

DeviceSession::Need DecoderSession::probe(Buffer& input) {
    // On success the input is left in place, to be decoded once the client has answered the
    // change. Data without a recognisable stream is counted as a frame not taken and returned with
    // an error.
    if (const std::optional<Stream> stream = unlocked([&] { return mEngine->probe(mNextFrame, input.content()); })) {
        raiseSourceChange(*stream);
    } else {
        beginInput(input);
        countFrame(false, 0, input);
        returnInput(input, true, 0);
    }
    return Need::Nothing;
}

// Looks for the end of a picture: the client's own mark first, then the last input before a stop,
// which has no successor to wait for, and finally the next buffer's timestamp. With timestamps 0,
// 0 and 33333 the first is NotLast and the second Last. Without a successor the answer is Unknown.
DecoderSession::Slice DecoderSession::sliceKindOf(const Buffer& input) {
    if (!usesSlices()) return Slice::Last;
    const auto type = MetadataReader(metadataOf(mInputMeta, input)).value<uint32_t>(v4l2::METADATA_PICTURE_TYPE);
    if (type.value_or(0) & v4l2::kMetaPictureEnd) return Slice::Last;
    if (mDrain == Drain::Running && mInputsBeforeStop == 1) return Slice::Last;
    if (mInputs.waiting().size() < 2) return Slice::Unknown;
    return Microseconds(mInputs.waiting()[1]->timestamp) == Microseconds(input.timestamp) ? Slice::NotLast
                                                                                          : Slice::Last;
}

DeviceSession::Need DecoderSession::decode(Buffer& input) {
    const uint64_t tag = tagIn(metadataOf(mInputMeta, input), v4l2::kMetaSentWithInputs);
    const Bitstream bytes = mSlices.empty() ? input.content() : mSlices;
    const bool taken = unlocked([&] { return mEngine->decode(mNextFrame, bytes); });
    // `bytes` may refer to mSlices, so this has to wait until the engine has returned.
    mSlices.clear();
    countFrame(taken, tag, input);
    if (taken && usesFences()) {
        mUnannouncedInput = &input;
    } else {
        returnInput(input, !taken, usesSlices() ? uint32_t{v4l2::kMetaPictureStart} : 0);
    }
    return Need::Nothing;
}

// The engine has no picture that could be announced for the held input, so it goes back without a
// tag or fence.
void DecoderSession::onEngineEmpty() {
    if (!mUnannouncedInput) return;
    returnInput(*std::exchange(mUnannouncedInput, nullptr), false,
                usesSlices() ? uint32_t{v4l2::kMetaPictureStart} : 0);
}

void DecoderSession::returnInput(Buffer& input, bool error, uint32_t pictureType) {
    // A picture type already in the metadata takes precedence. With slices, even a 0 is written,
    // so that each returned slice carries a type.
    const bool isScripted = mInputWriter.has(v4l2::METADATA_PICTURE_TYPE);
    if (!isScripted && (pictureType != 0 || usesSlices())) mInputWriter.add(v4l2::METADATA_PICTURE_TYPE, pictureType);
    finishInput(input, error);
}

void DecoderSession::raiseSourceChange(const Stream& stream) {
    // Must come first, because formatsOf depends on the new bit depth. If the client had chosen
    // NV12 and the stream has 10 bits, the choice is no longer in the list and P010 replaces it.
    mStream = stream;
    const std::span<const uint32_t> formats = formatsOf(kOutputType);
    const uint32_t fourcc = std::ranges::count(formats, mOutputPort.fourcc) ? mOutputPort.fourcc : formats.front();
    mOutputPort = {fourcc, stream.width, stream.height, stream.colour};
    mInputPort.width = stream.width;
    mInputPort.height = stream.height;
    // An output queue that isn't streaming has no old sequence to end, so the client's answer is
    // awaited directly.
    mChange = mOutputs.isStreaming() ? Change::EndingSequence : Change::AwaitingAnswer;
    raiseEvent(V4L2_EVENT_SOURCE_CHANGE, V4L2_EVENT_SRC_CH_RESOLUTION);
}

DeviceSession::Need DecoderSession::deliverProduct(Buffer& output, const OwedFrame& frame) {
    const auto& picture = static_cast<const Picture&>(*mProduct);
    const bool isNewSequence = picture.startsSequence && mSequenceStartedBy != frame.id;
    // The picture isn't consumed here and comes back after the answer. Remembering the frame, and
    // having adopted its stream, keeps it from raising the same change twice.
    if (isNewSequence || (!picture.empty && picture.stream != mStream)) {
        mSequenceStartedBy = frame.id;
        raiseSourceChange(picture.stream);
        return Need::Nothing;
    }
    // The held input is the latest one decoded, so just its own picture may be announced: with
    // mNextFrame at 8, that is frame 7.
    if (mUnannouncedInput && frame.id + 1 == mNextFrame && !mHasReordered) announce(output, picture);
    mHasReordered |= !mAnnouncedOutput && !picture.empty;
    if (holdsOutputOf(frame.id)) return Need::Command;
    // A promised buffer takes precedence over the one passed in, because the client already has
    // its tag.
    writePicture(mAnnouncedOutput ? *std::exchange(mAnnouncedOutput, nullptr) : output, picture, frame);
    return Need::Nothing;
}

// The input returns before the picture is written. Its metadata names the output by tag and
// carries the fence that writePicture signals later.
void DecoderSession::announce(Buffer& output, const Picture& picture) {
    mAnnouncedOutput = &output;
    mInputWriter.add(v4l2::METADATA_BUFFER_TAG, tagIn(metadataOf(mOutputMeta, output), v4l2::kMetaSentWithOutputs));
    mInputWriter.add(v4l2::METADATA_FENCE, mFences.create());
    const uint32_t start = usesSlices() ? uint32_t{v4l2::kMetaPictureStart} : 0;
    returnInput(*std::exchange(mUnannouncedInput, nullptr), false, metaTypeOf(picture) | start);
}

void DecoderSession::writePicture(Buffer& output, const Picture& picture, const OwedFrame& frame) {
    const Port& port = mOutputPort;
    const Image<uint8_t> image{output.memory(), port.fourcc, port.width, port.height,
                               FrameLayout::Of(port.fourcc, port.width, port.height)};
    // A client may answer a change with START although its buffers have become too small.
    const bool isTooSmall = !picture.empty && image.memory.size() < image.layout.size;
    const bool isShown = !picture.empty && !isTooSmall;
    if (isShown) unlocked([&] { mEngine->write(image); });
    // Has to follow the write, since waiters may read the buffer from here on. It also happens
    // when nothing was written, so that they aren't left waiting.
    mFences.signal();

    addTags(picture, frame);
    if (isShown) addReferences(tagIn(metadataOf(mOutputMeta, output), v4l2::kMetaSentWithOutputs), picture);
    finishProduct(output, isShown ? image.layout.size : 0, isTooSmall, frame);
}

// Two fields sent as separate inputs can form one picture, which then carries both tags. With tags
// 10 and 11, the order is 10, 11 or, with secondTagFirst, 11, 10; the second field's tag is
// flagged in either case.
void DecoderSession::addTags(const Picture& picture, const OwedFrame& frame) {
    const OwedFrame* second = picture.secondField ? findOwed(*picture.secondField) : nullptr;
    if (second && picture.secondTagFirst) {
        mOutputWriter.add(v4l2::METADATA_BUFFER_TAG, second->tag, v4l2::kMetaFlagSecondTag);
    }
    mOutputWriter.add(v4l2::METADATA_BUFFER_TAG, tagOfProduct(frame));
    if (second && !picture.secondTagFirst) {
        mOutputWriter.add(v4l2::METADATA_BUFFER_TAG, second->tag, v4l2::kMetaFlagSecondTag);
    }
    // The second field gets no picture of its own, so its frame is settled here, after its tag has
    // been used.
    if (second) settle(second->id);
}

void DecoderSession::addReferences(uint64_t outputTag, const Picture& picture) {
    mLatestOutputs.insert(mLatestOutputs.begin(), outputTag);
    // The new picture's tag is in front and counts towards the limit: after 5, tag 6 with two
    // references gives 6, 5, and with one just 6. Tags cut off here don't return for later
    // pictures.
    mLatestOutputs.resize(std::min<size_t>({mLatestOutputs.size(), picture.references, v4l2::kMaxDpbTags}));
    const auto isOwn = [&](uint32_t type) { return std::ranges::count(picture.payloads, type, &Payload::type) != 0; };
    if (!isOwn(v4l2::METADATA_MAX_NUM_REORDER_FRAMES)) {
        // The depth goes into the upper 16 bits, so 2 is written as 131072. Payloads that the
        // picture brings itself take precedence over both defaults.
        mOutputWriter.add(v4l2::METADATA_MAX_NUM_REORDER_FRAMES, picture.reorderDepth << kReorderDepthShift);
    }
    if (!isOwn(v4l2::METADATA_DPB_TAG_LIST)) {
        mOutputWriter.addBytes(v4l2::METADATA_DPB_TAG_LIST, std::as_bytes(std::span(mLatestOutputs)));
    }
}

}  // namespace kv2::emulator
