#include "EncoderSetup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

extern "C" {
#include <libavutil/opt.h>
}

#include "ColourMapping.h"
#include "NalUnits.h"

namespace kv2::emulator {
namespace {

constexpr int kMaxQp = 51;
/// A QP of 0 would mean lossless coding to x264, which is a profile of its own.
constexpr int kMinQp = 1;
constexpr int kX264Lookahead = 10;  ///< the preset's
constexpr int kFewestBufferedFrames = 2;
constexpr int kMaxX265FrameThreads = 15;

/// The level_idc of each value of the level controls' menus. H.264's 9 is level 1b.
constexpr std::array kH264Levels{10, 9, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52, 60, 61, 62};
constexpr std::array kHevcLevels{30, 60, 63, 90, 93, 120, 123, 150, 153, 156, 180, 183, 186};

struct QpControls {
    uint32_t fixed;
    uint32_t min;
    uint32_t max;
};

struct QpControlsByType {
    QpControls i;
    QpControls p;
    QpControls b;
};
constexpr QpControlsByType kH264Qp{
    {V4L2_CID_MPEG_VIDEO_H264_I_FRAME_QP, V4L2_CID_MPEG_VIDEO_H264_I_FRAME_MIN_QP,
     V4L2_CID_MPEG_VIDEO_H264_I_FRAME_MAX_QP},
    {V4L2_CID_MPEG_VIDEO_H264_P_FRAME_QP, V4L2_CID_MPEG_VIDEO_H264_P_FRAME_MIN_QP,
     V4L2_CID_MPEG_VIDEO_H264_P_FRAME_MAX_QP},
    {V4L2_CID_MPEG_VIDEO_H264_B_FRAME_QP, V4L2_CID_MPEG_VIDEO_H264_B_FRAME_MIN_QP,
     V4L2_CID_MPEG_VIDEO_H264_B_FRAME_MAX_QP},
};
constexpr QpControlsByType kHevcQp{
    {V4L2_CID_MPEG_VIDEO_HEVC_I_FRAME_QP, V4L2_CID_MPEG_VIDEO_HEVC_I_FRAME_MIN_QP,
     V4L2_CID_MPEG_VIDEO_HEVC_I_FRAME_MAX_QP},
    {V4L2_CID_MPEG_VIDEO_HEVC_P_FRAME_QP, V4L2_CID_MPEG_VIDEO_HEVC_P_FRAME_MIN_QP,
     V4L2_CID_MPEG_VIDEO_HEVC_P_FRAME_MAX_QP},
    {V4L2_CID_MPEG_VIDEO_HEVC_B_FRAME_QP, V4L2_CID_MPEG_VIDEO_HEVC_B_FRAME_MIN_QP,
     V4L2_CID_MPEG_VIDEO_HEVC_B_FRAME_MAX_QP},
};

/// The encoder's own options, in the syntax that x264 and x265 share.
class Parameters {
public:
    explicit Parameters(std::string text) : mText(std::move(text)) {}

    void set(const char* name, const std::string& value) { mText += std::string(":") + name + "=" + value; }
    void set(const char* name, int value) { set(name, std::to_string(value)); }
    /// In thousandths, because a decimal point depends on the locale.
    void setRatio(const char* name, double value) { set(name, std::to_string(std::lround(value * 1000)) + "e-3"); }
    const char* text() const { return mText.c_str(); }

private:
    std::string mText;
};

bool isH264(const RawFrame& frame) {
    return frame.codec == V4L2_PIX_FMT_H264;
}

bool isLowLatency(const RawFrame& frame) {
    return (*frame.controls)[V4L2_CID_MPEG_ZDRV_LOWLATENCY_REQUEST] != 0 || codesStillPictures(frame);
}

bool isBaseline(const ControlValues& controls) {
    const int32_t profile = controls[V4L2_CID_MPEG_VIDEO_H264_PROFILE];
    return profile == V4L2_MPEG_VIDEO_H264_PROFILE_BASELINE ||
           profile == V4L2_MPEG_VIDEO_H264_PROFILE_CONSTRAINED_BASELINE;
}

bool isTenBit(const RawFrame& frame) {
    const uint32_t profile = (*frame.controls)[V4L2_CID_MPEG_VIDEO_HEVC_PROFILE];
    return !isH264(frame) && (profile == V4L2_MPEG_VIDEO_HEVC_PROFILE_MAIN_10 ||
                              profile == V4L2_MPEG_ZDRV_HEVC_PROFILE_MAIN_10_STILL_PICTURE);
}

/// As many as the layers of a hierarchy of B-frames hold. They are coded as a plain run.
int hierarchicalBFramesOf(const RawFrame& frame) {
    constexpr int kMaxLayers = 3;
    const ControlValues& controls = *frame.controls;
    const bool hasBLayers = isH264(frame) ? controls[V4L2_CID_MPEG_VIDEO_H264_HIERARCHICAL_CODING] != 0 &&
                                                controls[V4L2_CID_MPEG_VIDEO_H264_HIERARCHICAL_CODING_TYPE] ==
                                                    V4L2_MPEG_VIDEO_H264_HIERARCHICAL_CODING_B
                                          : controls[V4L2_CID_MPEG_VIDEO_HEVC_HIER_CODING_TYPE] ==
                                                V4L2_MPEG_VIDEO_HEVC_HIERARCHICAL_CODING_B;
    const int layers = controls[isH264(frame) ? V4L2_CID_MPEG_VIDEO_H264_HIERARCHICAL_CODING_LAYER
                                              : V4L2_CID_MPEG_VIDEO_HEVC_HIER_CODING_LAYER];
    return hasBLayers ? (1 << std::min(layers, kMaxLayers)) - 1 : 0;
}

int bFramesOf(const RawFrame& frame) {
    const ControlValues& controls = *frame.controls;
    const bool isConstrainedHigh =
        controls[V4L2_CID_MPEG_VIDEO_H264_PROFILE] == V4L2_MPEG_VIDEO_H264_PROFILE_CONSTRAINED_HIGH;
    const bool isForbidden = isH264(frame) ? isBaseline(controls) || isConstrainedHigh : codesStillPictures(frame);
    if (isForbidden) return 0;
    const int asked = controls[V4L2_CID_MPEG_VIDEO_B_FRAMES];
    return asked > 0 ? asked : hierarchicalBFramesOf(frame);
}

AVRational frameRateOf(const ControlValues& controls) {
    constexpr int kOne = 1 << 16;
    constexpr AVRational kUsualRate{30, 1};
    const int32_t rate = controls[V4L2_CID_MPEG_ZDRV_FRAME_RATE];
    return rate > 0 ? av_mul_q({rate, 1}, {1, kOne}) : kUsualRate;
}

/// What the client asks to convert to holds, aspect by aspect, over what the input has.
Colour signalledColour(const RawFrame& frame) {
    const auto aspect = [&](uint32_t Colour::* member) {
        return frame.codedColour.*member != 0 ? frame.codedColour.*member : frame.colour.*member;
    };
    return {aspect(&Colour::primaries), aspect(&Colour::transfer), aspect(&Colour::matrix), aspect(&Colour::range)};
}

int64_t bitsOfFrames(const AVCodecContext& encoder, int frames) {
    return frames * encoder.bit_rate * encoder.framerate.den / encoder.framerate.num;
}

/// The peak rate is the average in both modes, over a buffer of half a second: that holds a short clip to its target
/// too, and x264 follows a change of bitrate under no other condition.
void setBitrate(AVCodecContext& encoder, int32_t bitrate) {
    constexpr int64_t kLowestBitrate = 2000;
    // More than the raw frames have. Filling up to a higher constant rate would overrun the output buffers.
    constexpr int64_t kMostBitsPerPixel = 16;
    const auto [frames, seconds] = encoder.framerate;
    const int64_t highest = kMostBitsPerPixel * encoder.width * encoder.height * frames / seconds;
    encoder.bit_rate = encoder.rc_max_rate = std::max(std::min<int64_t>(bitrate, highest), kLowestBitrate);
    encoder.rc_buffer_size =
        static_cast<int>(std::max(encoder.bit_rate / 2, bitsOfFrames(encoder, kFewestBufferedFrames)));
}

/// The encoders take the QP of P-frames, and the others as ratios of the quantiser's step.
void setFixedQp(const ControlValues& controls, const QpControlsByType& ids, Parameters& parameters) {
    constexpr double kQpPerDoubling = 6;
    const auto qpOf = [&](const QpControls& type) { return std::clamp(controls[type.fixed], kMinQp, kMaxQp); };
    parameters.set("qp", qpOf(ids.p));
    parameters.setRatio("ipratio", std::exp2((qpOf(ids.p) - qpOf(ids.i)) / kQpPerDoubling));
    parameters.setRatio("pbratio", std::exp2((qpOf(ids.b) - qpOf(ids.p)) / kQpPerDoubling));
}

/// The encoders have one range for all picture types: it is what the types' ranges share, or else spans the gap.
void setQpRange(const ControlValues& controls, const QpControlsByType& ids, Parameters& parameters) {
    int highestMin = 0;
    int lowestMax = kMaxQp;
    for (const QpControls& type : {ids.i, ids.p, ids.b}) {
        if (controls.wasSet(type.min)) highestMin = std::max(highestMin, controls[type.min]);
        if (controls.wasSet(type.max)) lowestMax = std::min(lowestMax, controls[type.max]);
    }
    parameters.set("qpmin", std::clamp(std::min(highestMin, lowestMax), 0, kMaxQp));
    // Without a limit the encoders go on past the coarsest quantiser, by discarding detail, to meet a low bitrate.
    const int limit = std::max({highestMin, lowestMax, kMinQp});
    if (limit < kMaxQp) parameters.set("qpmax", limit);
}

int rateFactorOf(int32_t quality) {
    constexpr int kBestQuality = 100;
    constexpr int kBestRateFactor = 8;
    return kMaxQp - std::clamp(quality, 0, kBestQuality) * (kMaxQp - kBestRateFactor) / kBestQuality;
}

void setRateControl(const RawFrame& frame, AVCodecContext& encoder, Parameters& parameters) {
    const ControlValues& controls = *frame.controls;
    const QpControlsByType& qpIds = isH264(frame) ? kH264Qp : kHevcQp;
    encoder.bit_rate = 0;
    if (!controls[V4L2_CID_MPEG_VIDEO_FRAME_RC_ENABLE]) return setFixedQp(controls, qpIds, parameters);

    setQpRange(controls, qpIds, parameters);
    const int32_t mode = controls[V4L2_CID_MPEG_VIDEO_BITRATE_MODE];
    if (mode == V4L2_MPEG_VIDEO_BITRATE_MODE_CQ || frame.codec == V4L2_PIX_FMT_HEIC) {
        return parameters.set("crf", rateFactorOf(controls[V4L2_CID_MPEG_VIDEO_CONSTANT_QUALITY]));
    }
    setBitrate(encoder, controls[V4L2_CID_MPEG_VIDEO_BITRATE]);
    if (mode == V4L2_MPEG_VIDEO_BITRATE_MODE_CBR) parameters.set(isH264(frame) ? "filler" : "strict-cbr", 1);
}

void setUpX264(const RawFrame& frame, AVCodecContext& encoder) {
    const ControlValues& controls = *frame.controls;
    const bool isMain = controls[V4L2_CID_MPEG_VIDEO_H264_PROFILE] == V4L2_MPEG_VIDEO_H264_PROFILE_MAIN;
    av_opt_set(encoder.priv_data, "profile", isBaseline(controls) ? "baseline" : isMain ? "main" : "high", 0);
    if (controls.wasSet(V4L2_CID_MPEG_VIDEO_H264_LEVEL)) {
        encoder.level = kH264Levels.at(controls[V4L2_CID_MPEG_VIDEO_H264_LEVEL]);
    }
    encoder.thread_type = isLowLatency(frame) ? FF_THREAD_SLICE : FF_THREAD_FRAME;

    Parameters parameters("keyint=infinite:scenecut=0:b-adapt=0:b-pyramid=none:force-cfr=1:sync-lookahead=0");
    const bool isCabac = controls[V4L2_CID_MPEG_VIDEO_H264_ENTROPY_MODE] == V4L2_MPEG_VIDEO_H264_ENTROPY_MODE_CABAC;
    parameters.set("cabac", isCabac && !isBaseline(controls));
    setRateControl(frame, encoder, parameters);
    av_opt_set(encoder.priv_data, "x264-params", parameters.text(), 0);
}

void setUpX265(const RawFrame& frame, AVCodecContext& encoder) {
    Parameters parameters("log-level=none:info=0:keyint=-1:scenecut=0:open-gop=0:b-adapt=0:b-pyramid=0");
    parameters.set("bframes", encoder.max_b_frames);
    if (encoder.thread_count > 0) parameters.set("pools", encoder.thread_count);
    encoder.thread_count = isLowLatency(frame) ? 1 : std::min(encoder.thread_count, kMaxX265FrameThreads);
    // x265 wants to see further ahead than a run of B-frames is long.
    if (isLowLatency(frame) && encoder.max_b_frames > 0) parameters.set("rc-lookahead", encoder.max_b_frames + 1);
    // This is how x265 is made to signal Main Still Picture; for 10 bits Main 10 is the nearest that it has.
    if ((*frame.controls)[V4L2_CID_MPEG_VIDEO_HEVC_PROFILE] == V4L2_MPEG_VIDEO_HEVC_PROFILE_MAIN_STILL_PICTURE) {
        parameters.set("total-frames", 1);
    }
    setRateControl(frame, encoder, parameters);
    av_opt_set(encoder.priv_data, "x265-params", parameters.text(), 0);
}

/// A byte of a NAL unit, not counting those that only prevent start codes. The unit must be long enough.
uint8_t& payloadByte(std::span<uint8_t> unit, size_t index) {
    constexpr uint8_t kEmulationPrevention = 3;
    for (size_t i = 2; i <= index && index + 1 < unit.size(); ++i) {
        if (unit[i - 2] == 0 && unit[i - 1] == 0 && unit[i] == kEmulationPrevention) ++index;
    }
    return unit[index];
}

/// x265 takes a tier for a mere permission, and refuses a level together with a fixed QP: so both are written into
/// its video and sequence parameter sets afterwards.
void stampLevelAndTier(std::span<uint8_t> header, const ControlValues& controls) {
    constexpr uint8_t kVpsFirstByte = 32 << 1;
    constexpr uint8_t kSpsFirstByte = 33 << 1;
    constexpr size_t kProfileInVps = 6;
    constexpr size_t kProfileInSps = 3;
    constexpr size_t kLevelAfterProfile = 11;
    constexpr uint8_t kHighTierFlag = 0x20;

    const int32_t level = controls[V4L2_CID_MPEG_VIDEO_HEVC_LEVEL];
    const bool isHighTier = controls[V4L2_CID_MPEG_VIDEO_HEVC_TIER] == V4L2_MPEG_VIDEO_HEVC_TIER_HIGH;
    const int lowestWithTiers = kHevcLevels[V4L2_MPEG_VIDEO_HEVC_LEVEL_4];
    for (header = findStartCode(header); !header.empty(); header = findStartCode(header)) {
        header = afterStartCode(header);
        if (header.size() <= kProfileInVps + kLevelAfterProfile) return;
        if (header.front() != kVpsFirstByte && header.front() != kSpsFirstByte) continue;

        const size_t profileIndex = header.front() == kVpsFirstByte ? kProfileInVps : kProfileInSps;
        uint8_t& profileByte = payloadByte(header, profileIndex);
        uint8_t& levelByte = payloadByte(header, profileIndex + kLevelAfterProfile);
        if (controls.wasSet(V4L2_CID_MPEG_VIDEO_HEVC_LEVEL)) levelByte = kHevcLevels.at(level);
        profileByte = (profileByte & ~kHighTierFlag) | (isHighTier && levelByte >= lowestWithTiers ? kHighTierFlag : 0);
    }
}

}  // namespace

CodecContext openEncoder(const RawFrame& frame, int threads) {
    CodecContext encoder = newEncoderContext(isH264(frame) ? "libx264" : "libx265", threads);
    if (!encoder) return nullptr;
    encoder->width = static_cast<int>(frame.codedWidth);
    encoder->height = static_cast<int>(frame.codedHeight);
    encoder->pix_fmt = isTenBit(frame) ? AV_PIX_FMT_YUV420P10 : AV_PIX_FMT_YUV420P;
    encoder->framerate = frameRateOf(*frame.controls);
    encoder->time_base = av_inv_q(encoder->framerate);
    encoder->max_b_frames = bFramesOf(frame);
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    setColour(*encoder, signalledColour(frame));

    av_opt_set(encoder->priv_data, "preset", "veryfast", 0);
    av_opt_set_int(encoder->priv_data, "forced-idr", 1, 0);
    if (isLowLatency(frame)) av_opt_set(encoder->priv_data, "tune", "zerolatency", 0);
    (isH264(frame) ? setUpX264 : setUpX265)(frame, *encoder);
    if (avcodec_open2(encoder.get(), nullptr, nullptr) < 0) return nullptr;
    return encoder;
}

std::vector<uint8_t> sequenceHeaderOf(const AVCodecContext& encoder, const ControlValues& controls) {
    std::vector<uint8_t> header(encoder.extradata, encoder.extradata + encoder.extradata_size);
    if (encoder.codec_id == AV_CODEC_ID_HEVC) stampLevelAndTier(header, controls);
    return header;
}

bool codesStillPictures(const RawFrame& frame) {
    const uint32_t profile = (*frame.controls)[V4L2_CID_MPEG_VIDEO_HEVC_PROFILE];
    const bool isStillProfile = profile == V4L2_MPEG_VIDEO_HEVC_PROFILE_MAIN_STILL_PICTURE ||
                                profile == V4L2_MPEG_ZDRV_HEVC_PROFILE_MAIN_10_STILL_PICTURE;
    return frame.codec == V4L2_PIX_FMT_HEIC || (!isH264(frame) && isStillProfile);
}

uint32_t lookaheadOf(const RawFrame& frame) {
    return std::max(isLowLatency(frame) ? 0 : kX264Lookahead, bFramesOf(frame));
}

void changeBitrate(AVCodecContext& encoder, int32_t bitrate) {
    if (encoder.codec_id != AV_CODEC_ID_H264 || encoder.bit_rate == 0) return;
    const int64_t formerBuffer = encoder.rc_buffer_size;
    setBitrate(encoder, bitrate);
    // x264 saves bits to fill what is added to its buffer, so a larger one comes in steps that hardly show in the rate.
    constexpr int64_t kStepsPerFrameSize = 8;
    const int64_t grown = std::max(formerBuffer + bitsOfFrames(encoder, 1) / kStepsPerFrameSize,
                                   bitsOfFrames(encoder, kFewestBufferedFrames));
    encoder.rc_buffer_size = static_cast<int>(std::min<int64_t>(encoder.rc_buffer_size, grown));
}

}  // namespace kv2::emulator
