// Frames through the device's encoders, judged by plain libavcodec.
#include <algorithm>
#include <random>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestStreams.h"
#include "V4l2Client.h"
#include "ZdrvFrameLayout.h"

namespace kv2::test {
namespace {

using ::testing::ElementsAre;
using Controls = std::vector<emulator::Control>;

constexpr uint32_t kH264 = V4L2_PIX_FMT_H264;
constexpr uint32_t kHevc = V4L2_PIX_FMT_HEVC;
constexpr uint32_t kFrameRate = 25;
constexpr double kGoodPsnr = 32;

// An aggregate, so tests can name just the fields they change, in the order declared here. The
// codec may also be HEIC, which Encoder::finish() decodes as HEVC.
struct Settings {
    uint32_t codec = kH264;
    Controls controls;
    uint32_t pixelFormat = V4L2_PIX_FMT_NV12;
    // Neither 130 nor 134 is a multiple of 8, so the coded picture is larger than the visible one
    // and the stream has to signal the cropping.
    uint32_t width = 130;
    uint32_t height = 134;
    emulator::Colour colour;
};

/// An encoding session, started at its first frame, whose inputs are tagged 1, 2, 3 and so on.
class Encoder : public V4l2Client {
public:
    // The case's own controls go last, so they override the default bitrate and GOP size set just
    // before them. Streaming does not start here, which leaves a test free to change formats,
    // selections or controls before its first send(). Failures are EXPECTs because ASSERT returns
    // from the function, which a constructor does not allow.
    explicit Encoder(const Settings& settings) : V4l2Client(kZdrvEncoderNode), mSettings(settings) {
        useRequests = true;
        EXPECT_EQ(setFormat(kOut, settings.codec, settings.width, settings.height), 0);
        EXPECT_EQ(setFormat(kIn, settings.pixelFormat, settings.width, settings.height, settings.colour), 0);
        EXPECT_EQ(setFrameRate(kFrameRate), 0);
        EXPECT_EQ(setControl(V4L2_CID_MPEG_VIDEO_BITRATE, 500'000), 0);
        EXPECT_EQ(setControl(V4L2_CID_MPEG_VIDEO_GOP_SIZE, 99), 0);
        for (const auto& [id, value] : settings.controls) EXPECT_EQ(setControl(id, value), 0) << id;
    }

    v4l2::FrameLayout layout() const {
        return v4l2::FrameLayout::Of(mSettings.pixelFormat, mSettings.width, mSettings.height);
    }

    // Gives the same picture for the same index, so a test can ask again for what it sent and
    // compare. The index counts from 0 while tags count from 1: source(3) is the frame tagged 4.
    Picture source(uint32_t index) const {
        return Picture::Synthetic(mSettings.width, mSettings.height, index,
                                  mSettings.pixelFormat == V4L2_PIX_FMT_P010 ? 10 : 8);
    }

    // Puts the picture at the given offset in a frame of the session's full size. A smaller
    // picture leaves the bytes around it at zero.
    Bytes laidOut(const Picture& picture, uint32_t left = 0, uint32_t top = 0) const {
        Bytes frame(layout().size);
        picture.write(frame, {layout().bytesPerLine, layout().chromaOffset, left, top});
        return frame;
    }

    void send(const Bytes& frame, const Controls& controls = {}) {
        // Start happens once in an encoder's life; frames sent after a drain or a flush rely on
        // the client to carry on. The count goes up before it is used as the tag, so the first
        // frame has tag 1 and timestamp 1000.
        if (mSent++ == 0) start();
        feed({.bytes = frame, .tag = mSent, .timestamp = mSent * 1000, .controls = controls});
    }

    /// The next frames of the synthetic clip; the controls go with the first.
    void sendClip(uint32_t frames, const Controls& controls = {}) {
        // The picture is chosen by the running count, so a second call continues the clip: two
        // calls of sendClip(2) send pictures 0, 1 and then 2, 3.
        for (uint32_t i = 0; i < frames; ++i) send(laidOut(source(mSent)), i == 0 ? controls : Controls{});
    }

    /// Frames that can use up any bitrate.
    void sendNoisyClip(uint32_t frames, const Controls& controls = {}) {
        for (uint32_t i = 0; i < frames; ++i) {
            Picture picture = source(mSent);
            // Adds 0 to 15 to each sample, wrapping in eight bits. The generator has its default
            // seed, so every encoder gets the same noise. Since source() does not include it,
            // these frames serve to measure rate, not fidelity.
            for (uint8_t& sample : picture.planes) sample += mRandom() % 16;
            send(laidOut(picture), i == 0 ? controls : Controls{});
        }
    }

    // Decodes everything in outputs, including what came out before an earlier drain or flush, so
    // the result covers the whole session. The packets go in as they were output, in coding order,
    // while the decoded types and pictures are in display order. More frames may be sent
    // afterwards.
    Decoded finish() {
        drain();
        std::vector<Bytes> packets;
        for (const Buffer& output : outputs) packets.push_back(output.bytes);
        return decodePackets(mSettings.codec == kH264 ? VideoCodec::H264 : VideoCodec::Hevc, packets);
    }

    /// Over the frames with these tags.
    double bitrate(uint64_t firstTag, uint64_t lastTag) const {
        // Picks outputs by tag and not by position, since B frames change the order. For example,
        // 37,500 bytes over 50 frames at 25 frames a second is 8 * 25 * 37,500 / 50 = 150,000 bits
        // a second.
        size_t bytes = 0;
        for (const Buffer& output : outputs) {
            if (output.tag >= firstTag && output.tag <= lastTag) bytes += output.bytes.size();
        }
        return 8.0 * kFrameRate * bytes / (lastTag - firstTag + 1);
    }

private:
    const Settings mSettings;
    // Frames sent so far, which is both the tag of the latest frame and the index of the next
    // synthetic picture. It is not reset by a drain or a flush.
    uint32_t mSent = 0;
    std::minstd_rand mRandom;
};

std::vector<int> nalTypes(uint32_t codec, const Bytes& bytes) {
    std::vector<int> types;
    // Here i is the byte after a 00 00 01 start code. A four-byte start code matches once, by its
    // last three bytes. H.264 keeps the type in the low five bits, so 0x67 gives 7; HEVC keeps it
    // above the lowest bit, so 0x42 gives 33.
    for (size_t i = 3; i < bytes.size(); ++i) {
        if (bytes[i - 3] != 0 || bytes[i - 2] != 0 || bytes[i - 1] != 1) continue;
        types.push_back(codec == kH264 ? bytes[i] & 0x1F : bytes[i] >> 1);
    }
    return types;
}

class CodecEncoderTest : public ::testing::Test {
    // As a fixture member it outlives the encoders, which are local to the test bodies.
    emulator::Scope mDevice{emulator::EngineKind::Codec};
};

TEST_F(CodecEncoderTest, CodesEveryFrameInTheProfileAskedFor) {
    constexpr uint32_t kAvcProfile = V4L2_CID_MPEG_VIDEO_H264_PROFILE;
    constexpr uint32_t kHevcProfile = V4L2_CID_MPEG_VIDEO_HEVC_PROFILE;
    // Each case asks for two B frames, but the types show what the profile permits: none in the
    // constrained and baseline H.264 profiles, and key frames alone for still pictures.
    // Constrained High is reported as "High" because both share one profile number, so the missing
    // B frames tell them apart.
    const struct {
        uint32_t codec;
        emulator::Control profile;
        uint32_t pixelFormat;
        const char* name;
        const char* types;
    } kCases[] = {
        {kH264, {kAvcProfile, V4L2_MPEG_VIDEO_H264_PROFILE_HIGH}, V4L2_PIX_FMT_NV12, "High", "KBBP"},
        {kH264, {kAvcProfile, V4L2_MPEG_VIDEO_H264_PROFILE_CONSTRAINED_HIGH}, V4L2_PIX_FMT_P010, "High", "KPPP"},
        {kH264, {kAvcProfile, V4L2_MPEG_VIDEO_H264_PROFILE_MAIN}, V4L2_PIX_FMT_ZDRV_NV12_PKCM, "Main", "KBBP"},
        {kH264,
         {kAvcProfile, V4L2_MPEG_VIDEO_H264_PROFILE_BASELINE},
         V4L2_PIX_FMT_NV12,
         "Constrained Baseline",
         "KPPP"},
        {kHevc, {kHevcProfile, V4L2_MPEG_VIDEO_HEVC_PROFILE_MAIN}, V4L2_PIX_FMT_NV12, "Main", "KBBP"},
        {kHevc, {kHevcProfile, V4L2_MPEG_VIDEO_HEVC_PROFILE_MAIN_10}, V4L2_PIX_FMT_P010, "Main 10", "KBBP"},
        {kHevc, {kHevcProfile, V4L2_MPEG_VIDEO_HEVC_PROFILE_MAIN_10}, V4L2_PIX_FMT_NV12, "Main 10", "KBBP"},
        {kHevc,
         {kHevcProfile, V4L2_MPEG_VIDEO_HEVC_PROFILE_MAIN_STILL_PICTURE},
         V4L2_PIX_FMT_NV12,
         "Main Still Picture",
         "KKKK"},
    };
    for (const auto& [codec, profile, pixelFormat, name, types] : kCases) {
        SCOPED_TRACE(name);
        Encoder encoder({codec, {profile, {V4L2_CID_MPEG_VIDEO_B_FRAMES, 2}}, pixelFormat});
        // The decoder logs its complaints to stderr, so empty output means it accepted the stream
        // without a warning. Only one capture can be active at a time, hence it is collected
        // before the ASSERT that could leave the loop.
        testing::internal::CaptureStderr();
        encoder.sendClip(4);
        const Decoded decoded = encoder.finish();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

        EXPECT_EQ(decoded.profile, name);
        ASSERT_EQ(decoded.types, types);
        for (uint32_t i = 0; i < 4; ++i) EXPECT_GT(psnr(decoded.pictures[i], encoder.source(i)), kGoodPsnr) << i;
    }
}

TEST_F(CodecEncoderTest, ReorderedOutputsCarryTheirOwnTagTimeAndType) {
    for (const uint32_t codec : {kH264, kHevc}) {
        // Header mode 1 joins the parameter sets to the first frame. A separate header would add
        // an output to the three expected below.
        Encoder encoder({codec, {{V4L2_CID_MPEG_VIDEO_B_FRAMES, 1}, {V4L2_CID_MPEG_VIDEO_HEADER_MODE, 1}}});
        encoder.sendClip(3);
        encoder.drain();
        std::vector<std::tuple<uint64_t, int64_t, uint32_t>> seen;
        constexpr uint32_t kTypes = V4L2_BUF_FLAG_KEYFRAME | V4L2_BUF_FLAG_PFRAME | V4L2_BUF_FLAG_BFRAME;
        for (const auto& output : encoder.outputs)
            seen.emplace_back(output.tag, output.timestamp, output.flags & kTypes);
        // The B frame refers to the frame after it, so frame 3 is coded and output before frame 2.
        EXPECT_THAT(seen,
                    ElementsAre(std::tuple(1, 1000, V4L2_BUF_FLAG_KEYFRAME), std::tuple(3, 3000, V4L2_BUF_FLAG_PFRAME),
                                std::tuple(2, 2000, V4L2_BUF_FLAG_BFRAME)));
    }
}

TEST_F(CodecEncoderTest, KeyFramesComeWhereTheGopARequestOrADrainPutsThem) {
    for (const uint32_t codec : {kH264, kHevc}) {
        // The GOP size counts the frames after a key frame, so 3 puts key frames at 1 and 5. Frame
        // 4 is a P frame, as a B frame there would need to refer past the next key frame.
        Encoder encoder({codec, {{V4L2_CID_MPEG_VIDEO_GOP_SIZE, 3}, {V4L2_CID_MPEG_VIDEO_B_FRAMES, 1}}});
        encoder.sendClip(6);
        // This acts on frame 7, which would otherwise not be a key frame, and the GOP is counted
        // anew from there: the next key frame is 11. Frame 13 is one because it follows a drain,
        // and from frame 15 a GOP size of 0 makes each frame a key frame.
        EXPECT_EQ(encoder.setControl(V4L2_CID_MPEG_VIDEO_FORCE_KEY_FRAME, 1), 0);
        encoder.sendClip(6);
        encoder.drain();
        encoder.sendClip(2);
        encoder.sendClip(2, {{V4L2_CID_MPEG_VIDEO_GOP_SIZE, 0}});
        EXPECT_EQ(encoder.finish().types,
                  "KBPPKP"
                  "KBPPKP"
                  "KP"
                  "KK");
    }
}

TEST_F(CodecEncoderTest, ResumesAfterAFlushWithAStreamThatDecodes) {
    Encoder encoder({kH264, {{V4L2_CID_MPEG_ZDRV_LOWLATENCY_REQUEST, 1}, {V4L2_CID_MPEG_VIDEO_HEADER_MODE, 1}}});
    encoder.sendClip(2);
    // Both frames must be out before the flush, because the four types expected below include
    // them.
    encoder.pumpUntil([&] { return encoder.outputs.size() == 2; });
    encoder.flush();
    // This changes the parameter sets, which were reported already.
    EXPECT_EQ(encoder.setControl(V4L2_CID_MPEG_VIDEO_H264_PROFILE, V4L2_MPEG_VIDEO_H264_PROFILE_BASELINE), 0);
    encoder.sendClip(2);
    const Decoded decoded = encoder.finish();
    ASSERT_EQ(decoded.types, "KPKP");
    // The picture count runs on through the flush, so the last frame is source(3).
    EXPECT_GT(psnr(decoded.pictures[3], encoder.source(3)), kGoodPsnr);
}

TEST_F(CodecEncoderTest, MeetsTheBitrate) {
    for (const uint32_t codec : {kH264, kHevc}) {
        for (const auto& [mode, bitrate] : {std::pair{V4L2_MPEG_VIDEO_BITRATE_MODE_VBR, 150'000},
                                            std::pair{V4L2_MPEG_VIDEO_BITRATE_MODE_CBR, 600'000}}) {
            Encoder encoder(
                {codec, {{V4L2_CID_MPEG_VIDEO_BITRATE_MODE, mode}, {V4L2_CID_MPEG_VIDEO_BITRATE, bitrate}}});
            encoder.sendNoisyClip(50);
            encoder.drain();
            // The allowance is a quarter either way, so 150,000 may come out between 112,500 and
            // 187,500. The noise matters here: a plain clip might need fewer bits than the budget,
            // which is 750 bytes a frame at the lower rate and 3,000 at the higher.
            EXPECT_NEAR(encoder.bitrate(1, 50), bitrate, bitrate / 4) << codec << " " << mode;
        }
    }
}

TEST_F(CodecEncoderTest, FillerForAnAbsurdConstantRateCostsNoFrame) {
    for (const uint32_t codec : {kH264, kHevc}) {
        // At 25 frames a second this rate is 250,000 bytes a frame, while a raw 130x134 NV12
        // picture has only 26,130, so nearly all of the stream has to be filler.
        Encoder encoder({codec,
                         {{V4L2_CID_MPEG_VIDEO_BITRATE_MODE, V4L2_MPEG_VIDEO_BITRATE_MODE_CBR},
                          {V4L2_CID_MPEG_VIDEO_BITRATE, 50'000'000}}});
        encoder.sendClip(20);
        EXPECT_EQ(encoder.finish().pictures.size(), 20u);
    }
}

TEST_F(CodecEncoderTest, H264ChangesItsBitrateAtTheFrameThatAsks) {
    Encoder encoder({kH264, {{V4L2_CID_MPEG_VIDEO_BITRATE, 200'000}}});
    encoder.sendNoisyClip(50);
    // The new rate travels in the request of frame 51, so the two measured ranges meet exactly
    // where it should take effect. If each rate were held exactly, a change more than four frames
    // early would push the first range over its limit.
    encoder.sendNoisyClip(50, {{V4L2_CID_MPEG_VIDEO_BITRATE, 800'000}});
    encoder.drain();
    EXPECT_NEAR(encoder.bitrate(1, 50), 200'000, 50'000);
    EXPECT_NEAR(encoder.bitrate(51, 100), 800'000, 200'000);
}

TEST_F(CodecEncoderTest, QualityFixedQpAndQpRangeSteerTheFidelity) {
    // Codes a single frame, which is a key frame, so the I-frame controls alone decide the result.
    // at(0) throws if nothing was decoded.
    const auto fidelity = [](uint32_t codec, const Controls& controls) {
        Encoder encoder({codec, controls});
        encoder.sendClip(1);
        return psnr(encoder.finish().pictures.at(0), encoder.source(0));
    };
    constexpr emulator::Control kByQuality{V4L2_CID_MPEG_VIDEO_BITRATE_MODE, V4L2_MPEG_VIDEO_BITRATE_MODE_CQ};
    // With frame rate control off, the fixed QP below is what sets the quantiser.
    constexpr emulator::Control kByQp{V4L2_CID_MPEG_VIDEO_FRAME_RC_ENABLE, 0};
    constexpr uint32_t kQuality = V4L2_CID_MPEG_VIDEO_CONSTANT_QUALITY;
    const std::array<uint32_t, 3> kIds[] = {
        {kH264, V4L2_CID_MPEG_VIDEO_H264_I_FRAME_QP, V4L2_CID_MPEG_VIDEO_H264_I_FRAME_MIN_QP},
        {kHevc, V4L2_CID_MPEG_VIDEO_HEVC_I_FRAME_QP, V4L2_CID_MPEG_VIDEO_HEVC_I_FRAME_MIN_QP}};
    // A gap of 6 dB means about a quarter of the squared error. The last check leaves rate control
    // on and raises the lowest QP it may choose to 45, which must cost quality even though the
    // bitrate would allow better.
    for (const auto& [codec, qp, minQp] : kIds) {
        EXPECT_GT(fidelity(codec, {kByQuality, {kQuality, 90}}), fidelity(codec, {kByQuality, {kQuality, 20}}) + 6);
        EXPECT_GT(fidelity(codec, {kByQp, {qp, 10}}), fidelity(codec, {kByQp, {qp, 40}}) + 6);
        EXPECT_GT(fidelity(codec, {}), fidelity(codec, {{minQp, 45}}) + 6);
    }
}

TEST_F(CodecEncoderTest, SignalsLevelTierFrameRateColourAndEntropyMode) {
    // The matrix deliberately does not match the BT.2020 primaries, so an encoder that derived one
    // from the other would fail the colour check.
    const emulator::Colour colour{V4L2_COLORSPACE_BT2020, V4L2_XFER_FUNC_ZDRV_HLG, V4L2_YCBCR_ENC_709,
                                  V4L2_QUANTIZATION_FULL_RANGE};
    // Both encoders get the controls of both codecs, and the constructor expects each to be
    // accepted.
    const Controls controls{{V4L2_CID_MPEG_VIDEO_H264_LEVEL, V4L2_MPEG_VIDEO_H264_LEVEL_4_1},
                            {V4L2_CID_MPEG_VIDEO_H264_ENTROPY_MODE, V4L2_MPEG_VIDEO_H264_ENTROPY_MODE_CAVLC},
                            {V4L2_CID_MPEG_VIDEO_HEVC_LEVEL, V4L2_MPEG_VIDEO_HEVC_LEVEL_4_1},
                            {V4L2_CID_MPEG_VIDEO_HEVC_TIER, V4L2_MPEG_VIDEO_HEVC_TIER_HIGH}};
    // The start of a picture parameter set without CABAC, and of a sequence parameter set for Main in the high tier.
    for (const auto& [codec, level, mark] : {std::tuple{kH264, 41, Bytes{0, 1, 0x68, 0xCF}},
                                             std::tuple{kHevc, 123, Bytes{0, 1, 0x42, 0x01, 0x01, 0x21}}}) {
        Encoder encoder({.codec = codec, .controls = controls, .colour = colour});
        encoder.sendClip(1);
        const Decoded decoded = encoder.finish();
        EXPECT_EQ(decoded.level, level);
        EXPECT_EQ(decoded.frameRate, kFrameRate);
        EXPECT_EQ(decoded.colour, "pc bt2020 arib-std-b67 bt709");
        EXPECT_FALSE(std::ranges::search(encoder.outputs.at(0).bytes, mark).empty());
    }
}

TEST_F(CodecEncoderTest, PutsTheDelimiterFirstAndTheHeaderAheadOfEveryKeyFrame) {
    const Controls controls{{V4L2_CID_MPEG_VIDEO_AU_DELIMITER, 1},
                            {V4L2_CID_MPEG_VIDEO_PREPEND_SPSPPS_TO_IDR, 1},
                            {V4L2_CID_MPEG_VIDEO_HEADER_MODE, 1},
                            {V4L2_CID_MPEG_VIDEO_GOP_SIZE, 1}};
    // In H.264, 9 is the delimiter, 7 and 8 the parameter sets, 5 a key slice and 1 a plain one.
    // In HEVC these are 35, then 32 to 34, 20 and 1. The third output is the one checked for a
    // header, because the first would carry one anyway through the header mode.
    for (const auto& [codec, plain, key] : {std::tuple{kH264, std::vector{9, 1}, std::vector{9, 7, 8, 5}},
                                            std::tuple{kHevc, std::vector{35, 1}, std::vector{35, 32, 33, 34, 20}}}) {
        Encoder encoder({codec, controls});
        encoder.sendClip(3);
        EXPECT_EQ(encoder.finish().types, "KPK");
        EXPECT_EQ(nalTypes(codec, encoder.outputs.at(1).bytes), plain);
        EXPECT_EQ(nalTypes(codec, encoder.outputs.at(2).bytes), key);
    }
}

TEST_F(CodecEncoderTest, CodesOnlyTheCrop) {
    Encoder encoder({.width = 256, .height = 160});
    // The crop touches the frame's right and bottom edges: 106 + 150 = 256 and 22 + 138 = 160.
    ASSERT_EQ(encoder.setSelection(V4L2_SEL_TGT_CROP, {106, 22, 150, 138}), 0);
    const Picture picture = Picture::Synthetic(150, 138, 0);
    encoder.send(encoder.laidOut(picture, 106, 22));
    EXPECT_GT(psnr(encoder.finish().pictures.at(0), picture), kGoodPsnr);
}

TEST_F(CodecEncoderTest, ScalesToTheComposeRectangle) {
    Encoder encoder({.width = 256, .height = 256});
    ASSERT_EQ(encoder.setSelection(V4L2_SEL_TGT_COMPOSE, {0, 0, 128, 128}), 0);
    const Picture small = Picture::Synthetic(128, 128, 0);
    // Only the size of this picture is used; the loop below overwrites every sample.
    Picture doubled = encoder.source(0);
    size_t from = 0;
    auto to = doubled.planes.begin();
    for (const size_t side : {128, 64, 64}) {
        // Repeats each sample of the small plane as a 2x2 block, so halving the frame gives the
        // small picture back. With side 128, i = 515 is row 2, column 3 of the large plane and
        // reads 515 / 512 * 128 + 257 % 128 = 129, which is row 1, column 1 of the small one.
        for (size_t i = 0; i < 4 * side * side; ++i) *to++ = small.planes[from + i / (4 * side) * side + i / 2 % side];
        from += side * side;
    }
    encoder.send(encoder.laidOut(doubled));
    EXPECT_GT(psnr(encoder.finish().pictures.at(0), small), kGoodPsnr);
}

TEST_F(CodecEncoderTest, TakesNv21) {
    Encoder encoder({.pixelFormat = V4L2_PIX_FMT_NV21});
    Bytes frame = encoder.laidOut(encoder.source(0));
    // laidOut() interleaves chroma with U first, and NV21 wants V first.
    for (size_t i = encoder.layout().chromaOffset; i < frame.size(); i += 2) std::swap(frame[i], frame[i + 1]);
    encoder.send(frame);
    EXPECT_GT(psnr(encoder.finish().pictures.at(0), encoder.source(0)), kGoodPsnr);
}

TEST_F(CodecEncoderTest, ConvertsRgbaByTheMatrixThatItSignals) {
    // Pure red as Y, U and V. For BT.601 in limited range, Y is 16 + 219 * 0.299, about 81; in
    // full range it is 255 * 0.299, about 76. The first row shows that this limited BT.601 form is
    // the default.
    const std::pair<emulator::Colour, std::array<int, 3>> kRed[] = {
        {{}, {81, 90, 240}},
        {{.matrix = V4L2_YCBCR_ENC_709}, {63, 102, 240}},
        {{.matrix = V4L2_YCBCR_ENC_601, .range = V4L2_QUANTIZATION_FULL_RANGE}, {76, 85, 255}},
    };
    for (const auto& [colour, yuv] : kRed) {
        Encoder encoder({.pixelFormat = V4L2_PIX_FMT_RGBA32, .colour = colour});
        Bytes frame(encoder.layout().size);
        // Sets red and alpha; green and blue stay at zero.
        for (size_t i = 0; i < frame.size(); i += 4) frame[i] = frame[i + 3] = 255;
        encoder.send(frame);
        const Picture picture = encoder.finish().pictures.at(0);
        // The planes are stored one after another, so these are the first Y, the first U and the
        // last V sample.
        EXPECT_NEAR(picture.planes.front(), yuv[0], 2);
        EXPECT_NEAR(picture.planes[picture.width * picture.height], yuv[1], 2);
        EXPECT_NEAR(picture.planes.back(), yuv[2], 2);
    }
}

TEST_F(CodecEncoderTest, HeicGivesOneIntraPictureForEachTile) {
    Encoder encoder({.codec = V4L2_PIX_FMT_HEIC,
                     .controls = {{V4L2_CID_MPEG_VIDEO_HEADER_MODE, 1}, {V4L2_CID_MPEG_VIDEO_CONSTANT_QUALITY, 90}},
                     .width = 256,
                     .height = 200});
    // The output size is the tile size here, so a 256x200 picture takes two columns and two rows,
    // and the lower tiles hold 72 real rows and 56 of padding.
    ASSERT_EQ(encoder.setFormat(kOut, V4L2_PIX_FMT_HEIC, 128, 128), 0);
    const Bytes frame = encoder.laidOut(encoder.source(0));
    encoder.send(frame);
    encoder.pumpUntil([&] { return encoder.outputs.size() == 4; });
    const Decoded decoded = encoder.finish();
    ASSERT_EQ(decoded.types, "KKKK");

    // Put together again, the tiles are the picture, with its last row repeated below.
    const SemiPlanarLayout canvasLayout{256, 256 * 256};
    Bytes canvas(256 * 384);
    for (uint32_t tile = 0; tile < 4; ++tile) {
        // Tiles come row by row: tile 3 goes to left 128, top 128.
        decoded.pictures[tile].write(canvas, {256, 256 * 256, tile % 2 * 128, tile / 2 * 128});
        // One input gives four outputs with its tag, and the pending bit marks those that have
        // more to follow.
        EXPECT_EQ(encoder.outputs[tile].tag, tile < 3 ? 1 | v4l2::kTagInputPending : 1);
    }
    EXPECT_GT(psnr(Picture::Read(canvas, canvasLayout, 256, 200), encoder.source(0)), kGoodPsnr);
    // Compares luma in the last padded row, 255, with the last picture row, 199; the margin of 4
    // allows for coding loss.
    EXPECT_NEAR(canvas[255 * 256 + 40], canvas[199 * 256 + 40], 4);
}

TEST_F(CodecEncoderTest, SixteenSessionsCodeSideBySideAndCloseWithFramesInside) {
    std::vector<std::jthread> sessions;
    for (int i = 0; i < 16; ++i) {
        // The index is captured by value because the loop moves on while the thread runs. The
        // vector joins its threads when the test body ends, before the fixture's device goes away.
        sessions.emplace_back([i] {
            Encoder encoder({i % 2 == 0 ? kH264 : kHevc});
            encoder.sendClip(3);
            EXPECT_EQ(encoder.finish().types, "KPP");
            // These frames are never drained, so the encoder is destroyed with work still queued
            // or under way.
            encoder.sendClip(12);
        });
    }
}

}  // namespace
}  // namespace kv2::test
