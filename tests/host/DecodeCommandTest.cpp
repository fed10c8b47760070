/*
 * Decodes generated clips with kv2host and compares the pictures with those of ffmpeg, which
 * serves as the reference. Most tests build a file and pass it to expectSameAsFfmpeg with the
 * number of frames; where the size changes midway, the parts are also named so that ffmpeg decodes
 * them one by one. The others check the frame descriptions, the settings for fences and slices,
 * and the counts for damaged streams.
 */
#include "ProgramFixture.h"

namespace kv2::test {
namespace {

using testing::MatchesRegex;
using testing::StartsWith;

class DecodeCommand : public ProgramTest {
protected:
    /// Decodes `file` to out.yuv and frames.json, and expects exactly what ffmpeg makes of `sources` one after another.
    void expectSameAsFfmpeg(const std::string& file, int frames, const std::string& sources = "") {
        SCOPED_TRACE(file);
        const Outcome outcome = succeed("kv2host decode " + file + " -o out.yuv --md5 --frames frames.json");
        // The map takes the first video track wherever it stands in the file, and passthrough
        // keeps ffmpeg from repeating or dropping frames to suit the timestamps. The names are
        // split at spaces by the shell, so they must not contain any.
        const Outcome expected = succeed("for f in " + (sources.empty() ? file : sources) +
                                         "; do ffmpeg -v error -i $f -map 0:v:0 -fps_mode passthrough -f rawvideo -;"
                                         " done | md5sum");
        EXPECT_EQ(outcome.value("frames"), std::to_string(frames));
        EXPECT_EQ(outcome.value("dropped"), "0");
        // md5sum names standard input as "-", hence the suffix. The reported sum and the written
        // file are checked separately, since either could be wrong alone.
        EXPECT_EQ(outcome.value("md5") + "  -\n", expected.out);
        EXPECT_EQ(succeed("md5sum <out.yuv").out, expected.out);
    }
};

TEST_F(DecodeCommand, MatchesFfmpegForEachCodecDepthAndContainer) {
    struct Case {
        const char* size;
        int frames;
        std::string options;
    };
    // The sizes are no multiples of 16, so the coded picture is larger than the visible one, and
    // 67x51 also needs its chroma rounded up. The maps of the second case put the sound track
    // before the video.
    const Case kCases[] = {
        {"66x50", 1, "-c:v libx264 one.h264"},
        {"66x50", 9, "-f lavfi -i sine=d=0.4 -map 1 -map 0 -c:v libx264 -c:a aac with-audio.mp4"},
        {"66x50", 9, "-c:v libx265 -pix_fmt yuv420p10le ten-bit.mkv"},
        {"67x51", 5, "-c:v libvpx-vp9 odd.webm"},
        {"67x51", 3, "-c:v libaom-av1 -cpu-used 8 -pix_fmt yuv420p10le odd.mp4"},
    };
    for (const auto& [size, frames, options] : kCases) {
        generate(size, frames, options);
        // The file name is the last word of the options: "-c:v libx264 one.h264" yields
        // "one.h264".
        expectSameAsFfmpeg(options.substr(options.rfind(' ') + 1), frames);
    }
}

TEST_F(DecodeCommand, WritesAndDescribesEachFrameAtItsOwnSizeAndDepth) {
    generate("64x48", 2, "-c:v libx264 -bf 0 a.h264");
    generate("130x98", 3, "-c:v libx264 -bf 0 -pix_fmt yuv420p10le b.h264");
    succeed("cat a.h264 b.h264 a.h264 >changes.h264");
    expectSameAsFfmpeg("changes.h264", 7, "a.h264 b.h264 a.h264");

    const std::vector<std::string> lines = linesOf(contentOf("frames.json"));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_THAT(lines[0], StartsWith(R"({"input":0,"timestamp":0,"flags":4,"bytes":4608,"width":64,"height":48,)"));
    EXPECT_THAT(lines[3], StartsWith(R"({"input":3,"timestamp":120000,"flags":8,"bytes":38220,"width":130,)"));
    EXPECT_THAT(lines[3], MatchesRegex(R"(.*,"infos":\{("0x[0-9a-f]{8}":"[0-9a-f]*",?)+\}\})"));
}

TEST_F(DecodeCommand, ParameterSetsInTheStreamReplaceThoseOfTheContainer) {
    generate("64x48", 2, "-c:v libx265 -x265-params bframes=0 a.hevc");
    generate("130x98", 3, "-c:v libx265 -x265-params bframes=0 b.hevc");
    // Copying does not encode again, so the parameter sets of b.hevc stay in the stream where the
    // size changes.
    succeed("cat a.hevc b.hevc >both.hevc && ffmpeg -v error -i both.hevc -c copy both.mp4");
    expectSameAsFfmpeg("both.mp4", 5, "a.hevc b.hevc");
}

TEST_F(DecodeCommand, FollowsAContainerThatChangesItsHeader) {
    generate("64x48", 2, "-c:v libx264 -bf 0 a.flv");
    // The offset of 0.08 s is the length of a.flv, two frames of 40 ms, so the timestamps run on
    // across the joint.
    generate("130x98", 3, "-c:v libx264 -bf 0 -output_ts_offset 0.08 b.flv");
    // Skips the first 13 bytes of b.flv, the 9 of the file header and the 4 of the first tag size,
    // so that its tags follow directly.
    succeed("(cat a.flv; tail -c +14 b.flv) >both.flv");
    expectSameAsFfmpeg("both.flv", 5, "a.flv b.flv");
}

TEST_F(DecodeCommand, FencesAndSliceDeliveryChangeNeitherThePicturesNorTheirOrder) {
    const std::string settings[] = {
        "--set crv-ext-output-sw-fence-enable=1",
        "--set crv-ext-dec-slice-delivery-mode=1",
        "--set crv-ext-dec-slice-delivery-mode=1 --set crv-ext-output-sw-fence-enable=1",
    };
    for (const std::string bFrames : {"0", "3"}) {
        const std::string file = bFrames + ".h264";
        // With b_strategy 0 the encoder does not decide adaptively against B-frames, so "3" really
        // reorders pictures and "0" does not.
        generate("64x48", 100, "-c:v libx264 -b_strategy 0 -g 7 -bf " + bFrames + " " + file);
        const std::string expected = succeed("ffmpeg -v error -i " + file + " -f rawvideo - | md5sum").out;
        for (const std::string& setting : settings) {
            SCOPED_TRACE(bFrames + " B-frames, " + setting);
            const Outcome outcome =
                succeed("kv2host decode " + file + " --md5 --component c2.crv.avc.decoder.low_latency " + setting);
            EXPECT_EQ(outcome.value("frames"), "100");
            EXPECT_EQ(outcome.value("md5") + "  -\n", expected);
        }
    }
}

TEST_F(DecodeCommand, LeavesOutTheFramesThatAnEditListCuts) {
    generate("64x48", 12, "-c:v libx264 whole.mp4");
    // A copy can only begin at a key frame, so earlier frames stay in the file and the edit list
    // hides them. 0.2 s are 5 frames of 40 ms, which leaves 7 of 12; the hidden ones must not
    // count as dropped.
    succeed("ffmpeg -v error -ss 0.2 -i whole.mp4 -c copy cut.mp4");
    expectSameAsFfmpeg("cut.mp4", 7);
}

TEST_F(DecodeCommand, CountsWhatADamagedStreamCosts) {
    generate("160x128", 10, "-c:v libx264 -bf 0 whole.h264");
    // The cut falls at the end of the stream, where no later frame can depend on the damaged one,
    // so the cost is a single frame.
    succeed("head -c -100 whole.h264 >damaged.h264");
    const Outcome outcome = succeed("kv2host decode damaged.h264");
    EXPECT_EQ(outcome.value("frames"), "10");
    EXPECT_EQ(outcome.value("damaged"), "1");

    // The same frame now moves from damaged to dropped: 9 and 1 again make 10.
    const Outcome dropping = succeed("kv2host decode damaged.h264 --set crv-ext-dec-drop-corrupt=1");
    EXPECT_EQ(dropping.value("frames"), "9");
    EXPECT_EQ(dropping.value("dropped"), "1");

    generate("160x128", 3, "-c:v libvpx-vp9 whole.ivf");
    const Outcome cut = succeed("head -c -2 whole.ivf >cut.ivf && kv2host decode cut.ivf");
    // Either count may take the cut VP9 frame, but it has to appear exactly once.
    EXPECT_EQ(std::stoi(cut.value("damaged")) + std::stoi(cut.value("dropped")), 1);
}

}  // namespace
}  // namespace kv2::test
