/*
 * Encodes raw frames for a session: negotiates formats, crop and scaling, then feeds an engine and
 * writes its packets to output buffers. takeInput() makes the engine when there is none and hands
 * it one sub-frame per step, and deliverProduct() later places each packet, with the sequence
 * header in front or in a buffer of its own. The compose rectangle sets the coded size except for
 * HEIC. An output stream-off marks the engine stale, so encoding resumes with a new one.
 */
#include "EncoderSession.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "NullEngine.h"

namespace kv2::emulator {
namespace {

using v4l2::FrameLayout;

constexpr uint32_t kMinDimension = 128;
/// The smallest blocks that a map of regions of interest may have, and what its rows are padded to.
constexpr uint32_t kMapBlockSide = 8;
constexpr uint32_t kMapRowAlignment = 8;

constexpr uint32_t kCodecs[] = {V4L2_PIX_FMT_H264, V4L2_PIX_FMT_HEVC, V4L2_PIX_FMT_HEIC};
constexpr uint32_t kRawFormats[] = {V4L2_PIX_FMT_NV12,          V4L2_PIX_FMT_ZDRV_NV12_PKCM, V4L2_PIX_FMT_NV21,
                                    V4L2_PIX_FMT_P010,          V4L2_PIX_FMT_ZDRV_TP10_PKCM, V4L2_PIX_FMT_RGBA32,
                                    V4L2_PIX_FMT_ZDRV_RGBA_PKCM};

// Rounds up: 1080 by 8 is 135, and 1081 by 8 is 136.
constexpr uint32_t divideUp(uint32_t value, uint32_t by) {
    return (value + by - 1) / by;
}

constexpr uint32_t alignUp(uint32_t value, uint32_t to) {
    return divideUp(value, to) * to;
}

/// The nearest even rectangle within the bounds that is large enough to code; an empty one means all of them.
Rect fitInto(const v4l2_rect& asked, uint32_t width, uint32_t height) {
    if (asked.width == 0 || asked.height == 0) return {0, 0, width, height};
    // The result is made even by rounding down: 641 becomes 640, while 50 is raised to 128.
    // std::clamp needs a bound of at least kMinDimension.
    const auto size = [](uint32_t wanted, uint32_t bound) { return std::clamp(wanted, kMinDimension, bound) & ~1u; };
    const auto start = [](int32_t wanted, uint32_t room) {
        return std::min(static_cast<uint32_t>(std::max(wanted, 0)), room) & ~1u;
    };
    Rect rect{0, 0, size(asked.width, width), size(asked.height, height)};
    // The size is settled first, since it decides how far the rectangle may move: 1280 wide within
    // 1920 leaves 640, so a left edge of 700 becomes 640 and a negative one 0.
    rect.left = start(asked.left, width - rect.width);
    rect.top = start(asked.top, height - rect.height);
    return rect;
}

// Accepts the single-planar type as well as the session's own input type.
bool isOnInput(const v4l2_selection& selection) {
    return (selection.type == kInputType || selection.type == V4L2_BUF_TYPE_VIDEO_OUTPUT) &&
           (selection.target == V4L2_SEL_TGT_CROP || selection.target == V4L2_SEL_TGT_COMPOSE);
}

}  // namespace

// mCompose is initialised from mCrop, which works because the class declares mCrop first.
EncoderSession::EncoderSession()
    : DeviceSession(V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_H264, kMinDimension),
      mCrop{0, 0, mInputPort.width, mInputPort.height},
      mCompose(mCrop) {}

std::span<const uint32_t> EncoderSession::formatsOf(uint32_t type) const {
    return type == kInputType ? std::span<const uint32_t>(kRawFormats) : kCodecs;
}

void EncoderSession::adoptFormat(uint32_t type, const Port& port) {
    // Compared before the port is overwritten below. A new input size resets crop and scaling; a
    // new pixel format of the same size keeps them.
    if (type == kInputType && (port.width != mInputPort.width || port.height != mInputPort.height)) {
        mCrop = mCompose = {0, 0, port.width, port.height};
    }
    (type == kInputType ? mInputPort : mOutputPort) = port;
    followCompose();
}

void EncoderSession::followCompose() {
    // For HEIC the output size is that of a tile, so it is not tied to the scaled picture.
    if (mOutputPort.fourcc == V4L2_PIX_FMT_HEIC) return;
    mOutputPort.width = mCompose.width;
    mOutputPort.height = mCompose.height;
}

uint32_t EncoderSession::bitstreamSize() const {
    // Noise at the finest quantiser comes out larger than it went in.
    const uint32_t bytesPerPixel = FrameLayout::BytesPerPixel(mInputPort.fourcc) == 2 ? 4 : 3;
    // 1280 x 720 at three bytes per pixel is 2,764,800 bytes; a spare page is added before
    // rounding up to whole pages.
    return alignUp(mOutputPort.width * mOutputPort.height * bytesPerPixel + kPageSize, kPageSize);
}

uint32_t EncoderSession::metadataSize(uint32_t type) const {
    if (type == kOutputMetaType) return kPageSize;
    const auto isSent = [this](uint32_t kind) { return mSwitches.passes(kind, v4l2::kMetaSentWithInputs); };
    uint32_t size = kPageSize;
    // The two kinds share a single extra page.
    if (isSent(v4l2::METADATA_HDR10PLUS) || isSent(v4l2::METADATA_DOLBY_RPU)) size += kPageSize;
    if (isSent(v4l2::METADATA_ROI_INFO)) {
        // A width of 1900 gives 238 blocks, padded to 240 columns; with 135 rows for a height of
        // 1080 and two bytes per entry, the map takes 64,800 bytes before page rounding.
        const uint32_t columns = alignUp(divideUp(mInputPort.width, kMapBlockSide), kMapRowAlignment);
        size += alignUp(columns * divideUp(mInputPort.height, kMapBlockSide) * uint32_t{sizeof(uint16_t)}, kPageSize);
    }
    return size;
}

int EncoderSession::getSelection(v4l2_selection& selection) {
    if (!isOnInput(selection)) return EINVAL;
    selection.r = ToV4l2(selection.target == V4L2_SEL_TGT_CROP ? mCrop : mCompose);
    return 0;
}

int EncoderSession::setSelection(v4l2_selection& selection) {
    if (!isOnInput(selection)) return EINVAL;
    const bool isCrop = selection.target == V4L2_SEL_TGT_CROP;
    const Rect crop = isCrop ? fitInto(selection.r, mInputPort.width, mInputPort.height) : mCrop;
    Rect compose = mCompose;
    if (!isCrop) {
        // The asked position is ignored and the size is bounded by the crop, so scaling can only
        // shrink. Moving a crop without resizing it keeps the scaling, whereas a new crop size
        // resets it.
        compose = fitInto({0, 0, selection.r.width, selection.r.height}, crop.width, crop.height);
    } else if (crop.width != mCrop.width || crop.height != mCrop.height) {
        compose = {0, 0, crop.width, crop.height};
    }
    // Checked before anything is stored, so a refusal leaves both rectangles as they were. A
    // request that changes nothing succeeds even while output buffers exist.
    if ((crop != mCrop || compose != mCompose) && mOutputs.hasBuffers()) return EBUSY;
    mCrop = crop;
    mCompose = compose;
    followCompose();
    // Reports the adjusted rectangle back to the caller, which may differ from the one asked for.
    return getSelection(selection);
}

void EncoderSession::onStreamOff(uint32_t type) {
    DeviceSession::onStreamOff(type);
    // A half-encoded super frame is abandoned, and the next input starts at its first sub-frame.
    if (type == kInputType) mNextSubFrame = 0;
    if (type != kOutputType) return;
    discardFrames();
    mEngineIsStale = true;
}

void EncoderSession::flushEngine() {
    // A flush can be owed before the first input has caused an engine to be made.
    if (mEngine) mEngine->flush();
}

DeviceSession::Need EncoderSession::takeInput(Buffer& input) {
    if (!mOutputs.isStreaming()) return Need::Command;
    if (!mEngine) return makeEngine();
    if (mNextSubFrame == 0) {
        // Fixed at the first sub-frame, so that a control changed midway does not alter the count
        // for this input. A value of 0 counts as one.
        mSubFrames = static_cast<uint32_t>(std::max(1, mControls[V4L2_CID_MPEG_ZDRV_SUPERFRAME]));
        beginInput(input, mSubFrames);
    }

    const std::span<const uint8_t> metadata = metadataOf(mInputMeta, input, mNextSubFrame, mSubFrames);
    const uint64_t tag = tagIn(metadata, v4l2::kMetaSentWithInputs);
    const bool taken = encodeSubFrame(input, metadata);
    countFrame(taken, tag, input);
    // The input stays in use over several steps until its last sub-frame is taken. A refusal ends
    // it early with ERROR: if the second of four is refused, the third and fourth are never
    // encoded, but the first is still owed its packet.
    if (!taken || ++mNextSubFrame == mSubFrames) {
        mNextSubFrame = 0;
        finishInput(input, !taken);
    }
    return Need::Nothing;
}

DeviceSession::Need EncoderSession::makeEngine() {
    // Settings are read before the lock is released. Need::Nothing then makes the next step look
    // up the input afresh.
    const EngineKind kind = chooseEngine();
    const int threads = harness().read(&Harness::State::threads);
    mEngine = unlocked([&] { return kind == EngineKind::Null ? makeNullEncoder() : makeCodecEncoder(threads); });
    return Need::Nothing;
}

bool EncoderSession::encodeSubFrame(const Buffer& input, std::span<const uint8_t> metadata) {
    const Port& port = mInputPort;
    const FrameLayout layout = FrameLayout::Of(port.fourcc, port.width, port.height);
    const std::span<const uint8_t> memory = input.memory().subspan(input.offset);
    const size_t pictures = memory.size() / layout.size;
    // A buffer too short for one whole picture is refused, which also keeps pictures - 1 below
    // from wrapping. With two pictures and four sub-frames, the positions used are 0, 1, 1 and 1.
    if (pictures == 0) return false;
    // Sub-frames lie one behind the other; where the buffer ends early, its last picture is repeated.
    const size_t position = std::min<size_t>(mNextSubFrame, pictures - 1) * layout.size;

    // The controls are copied because the frame points to them while encode() runs without the
    // lock, when a client may change mControls.
    mFrameControls = mControls;
    mFramePayloads.clear();
    MetadataReader(metadata).copyTo(mFramePayloads, [this](uint32_t type) {
        return type != v4l2::METADATA_BUFFER_TAG && mSwitches.passes(type, v4l2::kMetaSentWithInputs);
    });
    const RawFrame frame{
        .id = mNextFrame,
        .timestamp = Microseconds(input.timestamp),
        .image = {memory.subspan(position, layout.size), port.fourcc, port.width, port.height, layout},
        .crop = mCrop,
        .codec = mOutputPort.fourcc,
        .codedWidth = mOutputPort.width,
        .codedHeight = mOutputPort.height,
        .colour = port.colour,
        .codedColour = mOutputPort.colour,
        .forceKeyFrame = input.forceKeyFrame && mNextSubFrame == 0,
        .controls = &mFrameControls,
        .payloads = mFramePayloads,
    };
    return unlocked([&] { return mEngine->encode(frame); });
}

DeviceSession::Need EncoderSession::deliverProduct(Buffer& output, const OwedFrame& frame) {
    if (holdsOutputOf(frame.id)) return Need::Command;
    const bool isSeparate = mControls[V4L2_CID_MPEG_VIDEO_HEADER_MODE] == V4L2_MPEG_VIDEO_HEADER_MODE_SEPARATE;
    // The header takes this buffer for itself and mProduct stays in place, so a later step
    // delivers the packet.
    if (mHeaderIsOwed && isSeparate) {
        deliverHeader(output, frame);
    } else {
        deliverPacket(output, frame);
    }
    return Need::Nothing;
}

void EncoderSession::deliverHeader(Buffer& output, const OwedFrame& frame) {
    const std::span<const uint8_t> header = mEngine->header();
    const bool fits = header.size() <= output.length;
    if (fits) std::ranges::copy(header, output.memory().begin());
    mHeaderIsOwed = false;
    // The pending bit tells the client that this output is not the last for its input.
    mOutputWriter.add(v4l2::METADATA_BUFFER_TAG, frame.tag | v4l2::kTagInputPending);
    mOutputWriter.addBytes(v4l2::METADATA_SEQ_HEADER_NAL, std::as_bytes(header));
    finishOutput(output, fits ? static_cast<uint32_t>(header.size()) : 0, fits ? 0 : V4L2_BUF_FLAG_ERROR,
                 frame.timestamp);
}

void EncoderSession::deliverPacket(Buffer& output, const OwedFrame& frame) {
    // The cast holds because products come from this session's EncoderEngine, whose next() yields
    // packets.
    const auto& packet = static_cast<const Packet&>(*mProduct);
    const bool bringsHeader = mHeaderIsOwed && !packet.empty && packet.type == PictureType::Key;
    // The header is put in front only where the packet does not already contain it.
    const std::span<const uint8_t> lead = bringsHeader && !packet.hasHeader ? mEngine->header() : Bitstream();
    const size_t size = packet.empty ? 0 : lead.size() + packet.bytes.size();
    // Header and packet must fit together: 40 and 1000 bytes do not go into 1024. The output is
    // then empty with ERROR, and the header stays owed for a later key packet.
    const bool fits = size <= output.length;
    if (fits && size > 0) {
        unlocked([&] { std::ranges::copy(packet.bytes, std::ranges::copy(lead, output.memory().begin()).out); });
    }

    // The tag depends on mProduct, which finishProduct() clears, so it is added first.
    mOutputWriter.add(v4l2::METADATA_BUFFER_TAG, tagOfProduct(frame));
    if (bringsHeader && fits) {
        mHeaderIsOwed = false;
        mOutputWriter.addBytes(v4l2::METADATA_SEQ_HEADER_NAL, std::as_bytes(mEngine->header()));
    }
    finishProduct(output, fits ? static_cast<uint32_t>(size) : 0, !fits, frame);
}

}  // namespace kv2::emulator
