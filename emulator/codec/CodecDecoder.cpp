#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <utility>

#include "BitstreamScanner.h"
#include "DamageReports.h"
#include "Engine.h"
#include "Libav.h"
#include "PictureDescription.h"
#include "PixelCopy.h"

namespace kv2::emulator {
namespace {

/// Beyond the inputs that the threads hold, a picture is taken for lost once so many later ones have gone in. No
/// encoder in use keeps a picture waiting for longer, even counting fields.
constexpr FrameId kLongestReordering = 64;
/// As many as libavcodec would ever choose itself.
constexpr int kMaxThreads = 16;
/// How often libavcodec may answer with neither a picture nor its end before we stop asking.
constexpr int kMaxFruitlessCalls = 256;

struct DecoderTraits {
    uint32_t fourcc;
    AVCodecID id;
    const char* name;
    bool reorders;
};
constexpr DecoderTraits kDecoders[] = {
    {V4L2_PIX_FMT_H264, AV_CODEC_ID_H264, "h264", true},    {V4L2_PIX_FMT_HEVC, AV_CODEC_ID_HEVC, "hevc", true},
    {V4L2_PIX_FMT_HEIC, AV_CODEC_ID_HEVC, "hevc", true},    {V4L2_PIX_FMT_VP9, AV_CODEC_ID_VP9, "vp9", false},
    {V4L2_PIX_FMT_AV1, AV_CODEC_ID_AV1, "libdav1d", false},
};
constexpr DecoderTraits kNoDecoder{0, AV_CODEC_ID_NONE, "", false};

const DecoderTraits& traitsOf(uint32_t fourcc) {
    const auto* traits = std::ranges::find(kDecoders, fourcc, &DecoderTraits::fourcc);
    return traits != std::end(kDecoders) ? *traits : kNoDecoder;
}

/// A container's AV1 configuration record has four bytes ahead of its OBUs, and a first bit that no OBU has.
Bitstream withoutAv1RecordHeader(Bitstream bytes) {
    constexpr size_t kHeaderSize = 4;
    constexpr uint8_t kMarker = 0x80;
    return bytes.size() >= kHeaderSize && (bytes.front() & kMarker) ? bytes.subspan(kHeaderSize) : bytes;
}

bool isFlaggedDamaged(const AVFrame& frame) {
    return frame.decode_error_flags != 0 || (frame.flags & AV_FRAME_FLAG_CORRUPT) != 0;
}

/// The packets since the last key frame. libavcodec forgets its reference pictures when it is drained, which a device
/// must not: decoding these again brings them back.
class History {
public:
    void restart(std::vector<uint8_t> parameterSets) {
        clear();
        mParameterSets = std::move(parameterSets);
        mIsComplete = true;
    }

    void add(AvPacket packet) {
        if (!mIsComplete) return;
        mBytes += packet->size + sizeof(AVPacket);
        mPackets.push_back(std::move(packet));
        if (mBytes > kMaxBytes || mPackets.size() > kMaxPackets) clear();
    }

    void clear() { *this = {}; }

    /// As they were at the first packet.
    const std::vector<uint8_t>& parameterSets() const { return mParameterSets; }
    const std::vector<AvPacket>& packets() const { return mPackets; }

private:
    static constexpr size_t kMaxBytes = 16 << 20;
    static constexpr size_t kMaxPackets = 1024;

    std::vector<uint8_t> mParameterSets;
    std::vector<AvPacket> mPackets;
    size_t mBytes = 0;
    bool mIsComplete = false;
};

/// Decodes with libavcodec. A frame's id travels through it as the presentation time.
class CodecDecoder final : public DecoderEngine {
public:
    explicit CodecDecoder(const DecoderSettings& settings)
        : mTraits(traitsOf(settings.codec)),
          mThreads(std::min(settings.threads, kMaxThreads)),
          mIsLowLatency(settings.lowLatency),
          mScanner(mTraits.id) {}

    bool configure(Bitstream bytes) override;
    std::optional<Stream> probe(FrameId frame, Bitstream bytes) override;
    bool decode(FrameId frame, Bitstream bytes) override;
    const Picture* next() override;
    void write(const Image<uint8_t>& image) override { writeImage(*mCurrent.pixels, image); }
    void drain() override;
    void flush() override;

private:
    enum class State { Decoding, Draining, Drained };

    struct Ready {
        Picture picture;
        AvFrame pixels;  ///< null for an empty picture
    };

    CodecContext newContext(int threads) const;
    std::optional<Stream> probeWith(AVCodecContext& context, const AVPacket& packet);
    bool open();
    void keepForNextPicture(Bitstream bytes);
    void resumeAfterDrain(bool atKeyFrame);
    bool send(const AVPacket& packet);
    bool receive();
    void accept(AvFrame frame);
    void answerEmpty(FrameId frame, bool error);
    void giveUpBefore(FrameId frame);

    const DecoderTraits& mTraits;
    const int mThreads;
    const bool mIsLowLatency;
    BitstreamScanner mScanner;
    bool mIsBaseline = false;  ///< H.264 without B-frames, as far as the first picture tells

    DamageReports mDamage;
    CodecContext mContext;  ///< opened at the first picture
    State mState = State::Decoding;
    /// Units that lead the next packet, since libavcodec refuses one without a picture.
    std::vector<uint8_t> mPrefix;
    History mHistory;

    std::map<FrameId, uint32_t> mAwaited;  ///< how many pictures each frame has yet to show
    std::deque<Ready> mReady;
    Ready mCurrent;
};

bool CodecDecoder::configure(Bitstream bytes) {
    // VP9 has no parameter sets: what its containers keep only describes the stream.
    if (mTraits.id == AV_CODEC_ID_VP9) return true;
    if (mTraits.id == AV_CODEC_ID_AV1) bytes = withoutAv1RecordHeader(bytes);

    const InputSummary summary = mScanner.scan(bytes);
    if (!summary.valid) return false;
    if (summary.hasPicture) {
        mPrefix = mScanner.parameterSets();
    } else {
        keepForNextPicture(bytes);
    }
    return true;
}

std::optional<Stream> CodecDecoder::probe(FrameId, Bitstream bytes) {
    const InputSummary summary = mScanner.scan(bytes);
    const CodecContext context = summary.hasPicture ? newContext(1) : nullptr;
    const AvPacket packet = newPacket(mPrefix, bytes);
    const std::optional<Stream> stream = context && packet ? probeWith(*context, *packet) : std::nullopt;
    // The picture does not come again, but those after it may need the parameter sets that it brought.
    if (!stream) mPrefix = mScanner.parameterSets();
    return stream;
}

bool CodecDecoder::decode(FrameId frame, Bitstream bytes) {
    const InputSummary summary = mScanner.scan(bytes);
    if (!summary.valid || (!mContext && !open())) return false;
    if (!summary.hasPicture) {
        keepForNextPicture(bytes);
        answerEmpty(frame, false);
        return true;
    }
    if (mState != State::Decoding) resumeAfterDrain(summary.isKey);

    AvPacket packet = newPacket(std::exchange(mPrefix, {}), bytes);
    if (!packet) return false;
    packet->pts = static_cast<int64_t>(frame);
    if (summary.isKey) mScanner.forgetFirstField();
    const uint32_t shown = mScanner.isSecondField(*packet) ? 0 : summary.shownPictures;
    if (shown > 0) mAwaited[frame] = shown;

    const bool sent = send(*packet);
    if (summary.isKey) mHistory.restart(mScanner.parameterSets());
    mHistory.add(std::move(packet));
    if (!sent) {
        mAwaited.erase(frame);
        return false;
    }
    if (shown == 0) answerEmpty(frame, false);
    const FrameId oldest = frame - std::min(frame, kLongestReordering + kMaxThreads);
    giveUpBefore(oldest);
    mDamage.forgetBefore(static_cast<int64_t>(oldest));
    return true;
}

const Picture* CodecDecoder::next() {
    mCurrent = {};
    for (int calls = 0; mReady.empty() && mContext && mState != State::Drained; ++calls) {
        if (receive() && calls < kMaxFruitlessCalls) continue;
        if (mState == State::Decoding) break;
        mState = State::Drained;
        giveUpBefore(std::numeric_limits<FrameId>::max());
    }
    if (mReady.empty()) return nullptr;
    mCurrent = std::move(mReady.front());
    mReady.pop_front();
    return &mCurrent.picture;
}

void CodecDecoder::drain() {
    if (!mContext || mState != State::Decoding) return;
    avcodec_send_packet(mContext.get(), nullptr);
    mState = State::Draining;
}

void CodecDecoder::flush() {
    if (mContext) avcodec_flush_buffers(mContext.get());
    mState = State::Decoding;
    mPrefix = mScanner.parameterSets();
    mScanner.forgetFirstField();
    mHistory.clear();
    mAwaited.clear();
    mReady.clear();
    mCurrent = {};
}

CodecContext CodecDecoder::newContext(int threads) const {
    CodecContext context = newDecoderContext(mTraits.name, threads);
    if (!context) return nullptr;
    context->apply_cropping = 0;
    context->max_pixels = int64_t{kMaxDecodedSide} * kMaxDecodedSide;
    return context;
}

std::optional<Stream> CodecDecoder::probeWith(AVCodecContext& context, const AVPacket& packet) {
    context.flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
    context.skip_loop_filter = AVDISCARD_ALL;
    const AvFrame frame(av_frame_alloc());
    if (!frame || avcodec_open2(&context, nullptr, nullptr) < 0) return std::nullopt;
    if (avcodec_send_packet(&context, &packet) < 0) return std::nullopt;
    mIsBaseline = (context.profile & ~FF_PROFILE_H264_CONSTRAINED) == FF_PROFILE_H264_BASELINE;

    avcodec_send_packet(&context, nullptr);
    return avcodec_receive_frame(&context, frame.get()) >= 0 ? streamOf(context, *frame) : streamOf(context);
}

bool CodecDecoder::open() {
    CodecContext context = newContext(mThreads);
    if (!context) return false;
    if (mIsLowLatency) {
        context->thread_type = FF_THREAD_SLICE;
        if (mTraits.id == AV_CODEC_ID_AV1) context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    } else if (mTraits.id == AV_CODEC_ID_H264 && !mIsBaseline) {
        // Where a stream does not say how far it reorders, libavcodec would otherwise learn that by losing a picture.
        context->strict_std_compliance = FF_COMPLIANCE_STRICT;
    }
    mDamage.watch(*context);
    if (avcodec_open2(context.get(), nullptr, nullptr) < 0) return false;
    mContext = std::move(context);
    return true;
}

void CodecDecoder::keepForNextPicture(Bitstream bytes) {
    constexpr size_t kMaxPrefix = 1 << 20;
    append(mPrefix, bytes);
    if (mPrefix.size() > kMaxPrefix) mPrefix = mScanner.parameterSets();
}

void CodecDecoder::resumeAfterDrain(bool atKeyFrame) {
    avcodec_flush_buffers(mContext.get());
    mState = State::Decoding;
    if (atKeyFrame || mHistory.packets().empty()) {
        mPrefix = mScanner.parameterSets();
        return;
    }
    // These frames are no longer awaited, so their pictures are dropped as they come.
    Bitstream prefix = mHistory.parameterSets();
    for (const AvPacket& old : mHistory.packets()) {
        const AvPacket packet = newPacket(std::exchange(prefix, {}), {old->data, static_cast<size_t>(old->size)});
        if (packet) send(*packet);
    }
}

/// False when this very packet is refused. With frame threads a failure is that of an earlier one, which is given up
/// in time.
bool CodecDecoder::send(const AVPacket& packet) {
    mContext->reordered_opaque = packet.pts;
    int result = avcodec_send_packet(mContext.get(), &packet);
    for (int calls = 0; result == AVERROR(EAGAIN) && calls < kMaxFruitlessCalls; ++calls) {
        receive();
        result = avcodec_send_packet(mContext.get(), &packet);
    }
    const bool isPipelined = !mIsLowLatency && mThreads != 1;
    return result >= 0 || (isPipelined && result != AVERROR(EAGAIN));
}

/// False when libavcodec has nothing more for now.
bool CodecDecoder::receive() {
    AvFrame frame(av_frame_alloc());
    if (!frame) return false;
    const int result = avcodec_receive_frame(mContext.get(), frame.get());
    if (result >= 0) accept(std::move(frame));
    return result != AVERROR(EAGAIN) && result != AVERROR_EOF;
}

void CodecDecoder::accept(AvFrame frame) {
    const auto id = static_cast<FrameId>(frame->pts);
    const auto awaited = mAwaited.find(id);
    if (awaited == mAwaited.end()) return;
    if (!mTraits.reorders) giveUpBefore(id);
    const bool more = --awaited->second > 0;
    if (!more) mAwaited.erase(awaited);

    const std::optional<Stream> stream = streamOf(*mContext, *frame);
    Picture picture;
    picture.frame = id;
    picture.more = more;
    picture.empty = !stream;
    picture.error = mDamage.take(frame->pts) || !stream || isFlaggedDamaged(*frame);
    picture.type = pictureTypeOf(frame->pict_type);
    picture.payloads = payloadsOf(*mContext, *frame);
    picture.stream = stream.value_or(Stream{});
    picture.reorderDepth = mTraits.reorders ? mContext->has_b_frames : 0;
    mReady.push_back({std::move(picture), std::move(frame)});
}

void CodecDecoder::answerEmpty(FrameId frame, bool error) {
    Picture& picture = mReady.emplace_back().picture;
    picture.frame = frame;
    picture.type = PictureType::P;
    picture.empty = true;
    picture.error = error;
}

void CodecDecoder::giveUpBefore(FrameId frame) {
    while (!mAwaited.empty() && mAwaited.begin()->first < frame) {
        answerEmpty(mAwaited.extract(mAwaited.begin()).key(), true);
    }
}

}  // namespace

std::unique_ptr<DecoderEngine> makeCodecDecoder(const DecoderSettings& settings) {
    return std::make_unique<CodecDecoder>(settings);
}

}  // namespace kv2::emulator
