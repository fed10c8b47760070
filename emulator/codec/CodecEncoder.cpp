#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <utility>

#include "EncoderSetup.h"
#include "Engine.h"
#include "FrameReader.h"
#include "Libav.h"

namespace kv2::emulator {
namespace {

/// Access-unit delimiters that allow every slice type.
constexpr std::array<uint8_t, 6> kH264Delimiter{0, 0, 0, 1, 0x09, 0xF0};
constexpr std::array<uint8_t, 7> kHevcDelimiter{0, 0, 0, 1, 0x46, 0x01, 0x50};

PictureType typeOf(const AVPacket& packet) {
    // The statistics are a 32-bit quality, and then the picture type.
    constexpr size_t kTypeIndex = sizeof(uint32_t);
    if (packet.flags & AV_PKT_FLAG_KEY) return PictureType::Key;
    size_t size = 0;
    const uint8_t* statistics = av_packet_get_side_data(&packet, AV_PKT_DATA_QUALITY_STATS, &size);
    return size > kTypeIndex && statistics[kTypeIndex] == AV_PICTURE_TYPE_B ? PictureType::B : PictureType::P;
}

/// The crop in tiles of the coded size, row by row; those at the right and the bottom may be smaller.
std::vector<Rect> tilesOf(const RawFrame& frame) {
    std::vector<Rect> tiles;
    for (uint32_t y = 0; y < frame.crop.height; y += frame.codedHeight) {
        for (uint32_t x = 0; x < frame.crop.width; x += frame.codedWidth) {
            tiles.push_back({frame.crop.left + x, frame.crop.top + y, std::min(frame.codedWidth, frame.crop.width - x),
                             std::min(frame.codedHeight, frame.crop.height - y)});
        }
    }
    return tiles;
}

/// Encodes with x264 and x265. They cannot go on after a drain, so each run of frames has a context of its own.
class CodecEncoder final : public EncoderEngine {
public:
    explicit CodecEncoder(int threads) : mThreads(threads) {}

    bool encode(const RawFrame& frame) override;
    std::span<const uint8_t> header() const override { return mHeader; }
    const Packet* next() override;
    void drain() override;
    void flush() override;

private:
    /// What the packet of a picture inside the encoder is to be.
    struct Order {
        FrameId frame = 0;
        bool more = false;
        bool withDelimiter = false;
        bool withHeader = false;
    };

    struct Ready {
        Order order;
        AvPacket coded;  ///< null for a picture that the encoder lost
    };

    /// From opening a context to its drain or a flush.
    struct Run {
        CodecContext context;
        FrameReader reader;
        int64_t pictures = 0;             ///< sent so far; a picture's number is its presentation time
        int64_t lastKeyFrame = 0;         ///< its number
        std::map<int64_t, Order> inside;  ///< by picture number
        std::deque<int32_t> bitrates;     ///< of the pictures that the encoder has not begun to code
    };

    bool open(const RawFrame& frame);
    bool encodeTiles(const RawFrame& frame);
    bool send(const RawFrame& frame, AVFrame* pixels, bool more);
    bool isKeyFrameDue(const RawFrame& frame) const;
    void followBitrate(const RawFrame& frame);
    void receivePackets();
    std::span<const uint8_t> assemble(const Ready& ready);

    const int mThreads;
    Run mRun;
    std::span<const uint8_t> mDelimiter;
    std::vector<uint8_t> mHeader;
    bool mIsHeaderOwed = false;  ///< the next packet has to carry it

    std::deque<Ready> mReady;
    Ready mCurrent;
    std::vector<uint8_t> mAssembled;
    Packet mPacket;
};

bool CodecEncoder::encode(const RawFrame& frame) {
    if (!mRun.context && !open(frame)) return false;
    if (frame.codec == V4L2_PIX_FMT_HEIC) return encodeTiles(frame);
    followBitrate(frame);
    return send(frame, mRun.reader.read(frame.image, frame.crop, frame.crop.width, frame.crop.height, *mRun.context),
                false);
}

const Packet* CodecEncoder::next() {
    if (mReady.empty()) return nullptr;
    mCurrent = std::move(mReady.front());
    mReady.pop_front();

    mPacket = {};
    mPacket.frame = mCurrent.order.frame;
    mPacket.more = mCurrent.order.more;
    mPacket.error = mPacket.empty = !mCurrent.coded;
    mPacket.type = mCurrent.coded ? typeOf(*mCurrent.coded) : PictureType::P;
    if (!mCurrent.coded) return &mPacket;

    mCurrent.order.withHeader |= std::exchange(mIsHeaderOwed, false);
    mPacket.hasHeader = mCurrent.order.withHeader;
    mPacket.bytes = assemble(mCurrent);
    return &mPacket;
}

void CodecEncoder::drain() {
    if (!mRun.context) return;
    avcodec_send_frame(mRun.context.get(), nullptr);
    receivePackets();
    for (const auto& [number, order] : mRun.inside) mReady.push_back({order, nullptr});
    mRun = {};
}

void CodecEncoder::flush() {
    mRun = {};
    mReady.clear();
}

bool CodecEncoder::open(const RawFrame& frame) {
    mRun.context = openEncoder(frame, mThreads);
    if (!mRun.context) return false;
    mDelimiter = kHevcDelimiter;
    if (frame.codec == V4L2_PIX_FMT_H264) mDelimiter = kH264Delimiter;

    // The header is reported only once, so a different one has to travel in the stream. A joined header is placed
    // here too, because it belongs behind the delimiter.
    std::vector<uint8_t> header = sequenceHeaderOf(*mRun.context, *frame.controls);
    const bool isJoined =
        (*frame.controls)[V4L2_CID_MPEG_VIDEO_HEADER_MODE] == V4L2_MPEG_VIDEO_HEADER_MODE_JOINED_WITH_1ST_FRAME;
    mIsHeaderOwed |= mHeader.empty() ? isJoined : header != mHeader;
    mHeader = std::move(header);
    return true;
}

bool CodecEncoder::encodeTiles(const RawFrame& frame) {
    const std::vector<Rect> tiles = tilesOf(frame);
    return std::ranges::all_of(tiles, [&](const Rect& tile) {
        AVFrame* pixels = mRun.reader.read(frame.image, tile, frame.codedWidth, frame.codedHeight, *mRun.context);
        return send(frame, pixels, &tile != &tiles.back());
    });
}

bool CodecEncoder::send(const RawFrame& frame, AVFrame* pixels, bool more) {
    if (!pixels) return false;
    const ControlValues& controls = *frame.controls;
    const bool isKey = isKeyFrameDue(frame);
    pixels->pts = mRun.pictures;
    pixels->pict_type = isKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(mRun.context.get(), pixels) < 0) return false;

    if (isKey) mRun.lastKeyFrame = mRun.pictures;
    mRun.inside[mRun.pictures++] = {.frame = frame.id,
                                    .more = more,
                                    .withDelimiter = controls[V4L2_CID_MPEG_VIDEO_AU_DELIMITER] != 0,
                                    .withHeader = isKey && controls[V4L2_CID_MPEG_VIDEO_PREPEND_SPSPPS_TO_IDR] != 0};
    receivePackets();
    return true;
}

bool CodecEncoder::isKeyFrameDue(const RawFrame& frame) const {
    return mRun.pictures == 0 || frame.forceKeyFrame || codesStillPictures(frame) ||
           mRun.pictures - mRun.lastKeyFrame > (*frame.controls)[V4L2_CID_MPEG_VIDEO_GOP_SIZE];
}

/// A change is held back until its frame has passed the lookahead, or it would reach earlier frames.
void CodecEncoder::followBitrate(const RawFrame& frame) {
    mRun.bitrates.push_back((*frame.controls)[V4L2_CID_MPEG_VIDEO_BITRATE]);
    for (; mRun.bitrates.size() > lookaheadOf(frame); mRun.bitrates.pop_front()) {
        changeBitrate(*mRun.context, mRun.bitrates.front());
    }
}

void CodecEncoder::receivePackets() {
    for (;;) {
        AvPacket coded(av_packet_alloc());
        if (!coded || avcodec_receive_packet(mRun.context.get(), coded.get()) < 0) return;
        if (const auto order = mRun.inside.extract(coded->pts)) mReady.push_back({order.mapped(), std::move(coded)});
    }
}

std::span<const uint8_t> CodecEncoder::assemble(const Ready& ready) {
    const std::span<const uint8_t> coded(ready.coded->data, ready.coded->size);
    if (!ready.order.withDelimiter && !ready.order.withHeader) return coded;
    mAssembled.clear();
    if (ready.order.withDelimiter) append(mAssembled, mDelimiter);
    if (ready.order.withHeader) append(mAssembled, mHeader);
    append(mAssembled, coded);
    return mAssembled;
}

}  // namespace

std::unique_ptr<EncoderEngine> makeCodecEncoder(int threads) {
    return std::make_unique<CodecEncoder>(threads);
}

}  // namespace kv2::emulator
