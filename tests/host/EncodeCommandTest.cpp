/*
 * Drives the kv2host encode command through the shell and judges the results from outside, with
 * ffprobe and ffmpeg. A test generates a clip at 25 frames a second, encodes it, and compares the
 * program's key=value summary, the probed stream or the PSNR against the clip with fixed
 * expectations. Those numbers follow from the clip's size, rate and frame count, so changing one
 * of these means working out the expectations again. Special device behaviour is selected with
 * KV2_EMULATOR_ variables set for a single command.
 */
#include "ProgramFixture.h"

namespace kv2::test {
namespace {

using testing::Contains;
using testing::ElementsAre;

// Raw bytes, because coding.gop has no NAME.FIELD form: the settings parser answers it with the
// index to use. Both constants start with a space so that they can be appended to a command.
constexpr char kOneBFrame[] = " --set 0x52012004=04000000000000000c00000001000000";
// Two little-endian words, layer-count 2 and b-layer-count 2, with no bitrate ratios behind them.
constexpr char kTwoBLayers[] = " --set 0x52012007=0200000002000000";

class EncodeCommand : public ProgramTest {
protected:
    /// Of the worst frame, by ffmpeg, with the frames paired in their order.
    double lowestPsnr(const std::string& file, const std::string& source) {
        // setpts=N replaces timestamps by frame numbers, so frame 3 meets frame 3 whatever times
        // the stream carries. ffmpeg logs the PSNR summary on standard error, hence `errors`.
        const std::string log = run("ffmpeg -i " + file + " -i " + source +
                                    " -lavfi '[0]settb=1,setpts=N[a];[1]settb=1,setpts=N[b];[a][b]psnr' -f null -")
                                    .errors;
        // The summary comes last, so the search runs from the end; 5 is the length of " min:".
        // Without a summary the result is 0, which fails the callers' limit of 32.
        const size_t at = log.rfind(" min:");
        return at == std::string::npos ? 0 : std::stod(log.substr(at + 5));
    }
};

TEST_F(EncodeCommand, WritesEveryFrameInTheCodecProfileAndContainerAskedFor) {
    // Neither 150 nor 130 is a multiple of 16, so the size comes out right only if the stream
    // crops its last blocks.
    generate("150x130", 6, "8.y4m");
    // ffmpeg insists on -strict -1 before it writes 10-bit y4m.
    generate("150x130", 6, "-pix_fmt yuv420p10le -strict -1 10.y4m");
    struct Case {
        std::string input, output, options, stream;
    };
    const Case kCases[] = {
        {"8.y4m", "a.h264", "", "h264,High,150,130,yuv420p"},
        {"8.y4m", "b.mp4", "--set coded.pl.profile=PROFILE_AVC_MAIN", "h264,Main,150,130,yuv420p"},
        {"8.y4m", "c.mkv", "--set coded.pl.profile=0x5001", "h264,Constrained Baseline,150,130,yuv420p"},
        {"8.y4m", "d.hevc", "", "hevc,Main,150,130,yuv420p"},
        {"10.y4m", "e.mp4", "", "hevc,Main 10,150,130,yuv420p10le"},
        {"8.y4m", "f.mkv", "--component c2.crv.hevc.encoder.secure", "hevc,Main,150,130,yuv420p"},
    };
    for (const auto& [input, output, options, stream] : kCases) {
        SCOPED_TRACE(output);
        const std::string command = "kv2host encode - --set coded.bitrate=1000000 -o " + output + " " + options;
        // The clip arrives through a pipe, whose status in the shell is that of its last command,
        // here kv2host.
        EXPECT_EQ(succeed("cat " + input + " | " + command).value("frames"), "6");
        // -count_frames rides along with the entries because ffprobe fills nb_read_frames only
        // when told to count.
        EXPECT_THAT(probe(output, "stream=codec_name,profile,width,height,pix_fmt,nb_read_frames -count_frames"),
                    ElementsAre(stream + ",6"));
        EXPECT_GT(lowestPsnr(output, input), 32);
    }
}

TEST_F(EncodeCommand, BFramesKeepTheirTimesInAContainer) {
    generate("128x128", 7, "in.y4m");
    const std::pair<std::string, std::string> kCases[] = {
        {"gop.mp4", kOneBFrame},
        {"gop.mkv", kOneBFrame},
        {"layers.mkv", kTwoBLayers},
        {"layers.mp4", std::string(" --component c2.crv.hevc.encoder") + kTwoBLayers},
    };
    for (const auto& [file, options] : kCases) {
        SCOPED_TRACE(file);
        succeed("kv2host encode in.y4m -o " + file + options);
        // Without a B frame there is nothing to reorder, and the times below would prove little.
        EXPECT_THAT(probe(file, "frame=pict_type"), Contains("B"));
        // At 25 frames a second a frame lasts 0.04 s, so seven of them end at 0.28 s.
        EXPECT_THAT(probe(file, "frame=pts_time"),
                    ElementsAre("0.000000", "0.040000", "0.080000", "0.120000", "0.160000", "0.200000", "0.240000"));
        EXPECT_THAT(probe(file, "format=duration"), ElementsAre("0.280000"));
        EXPECT_GT(lowestPsnr(file, "in.y4m"), 32);
    }
}

TEST_F(EncodeCommand, KeyFramesFallWhereTheIntervalAndTheRequestsPutThem) {
    generate("128x128", 14, "in.y4m");
    succeed(
        "kv2host encode in.y4m -o out.mp4 --set coding.sync-frame-interval=200000"
        " --at 7:coding.request-sync-frame=1 --frames frames.json");
    std::string keys;
    for (const std::string& flags : probe("out.mp4", "packet=flags")) keys += flags[0];
    // 200000 us are 5 frames of 40 ms, which puts keys at 0 and 5. The request at 7 restarts the
    // interval, so the next key is 12 and not 10.
    EXPECT_EQ(keys, "K____K_K____K_");

    const std::vector<std::string> lines = linesOf(contentOf("frames.json"));
    ASSERT_EQ(lines.size(), 14u);
    // One line per frame, counted from 0: frame 7 starts at 7 x 40000 = 280000 us.
    EXPECT_THAT(lines[7], testing::ContainsRegex(
                              R"(^\{"input":7,"timestamp":280000,"flags":4,"bytes":[0-9]+,"width":0,"height":0,)"));
}

TEST_F(EncodeCommand, MeetsTheBitrate) {
    generate("160x128", 100, "8.y4m");
    generate("160x128", 100, "-pix_fmt yuv420p10le -strict -1 10.y4m");
    // The device codes AVC and HEVC with encoders of their own, and 10 bits with another pixel format.
    for (const auto& [input, output] : {std::pair{"8.y4m", "out.h264"}, {"8.y4m", "out.hevc"}, {"10.y4m", "10.hevc"}}) {
        SCOPED_TRACE(output);
        const Outcome outcome =
            succeed(std::string("kv2host encode ") + input + " -o " + output + " --set coded.bitrate=200000");
        // 100 frames last 4 s. Raw streams are used so that no container adds to the size, and the
        // division must stay integral to equal the program's own figure.
        const size_t bitrate = contentOf(output).size() * 8 / 4;
        EXPECT_NEAR(static_cast<double>(bitrate), 200'000, 50'000);
        EXPECT_EQ(outcome.value("bitrate"), std::to_string(bitrate));
    }
}

TEST_F(EncodeCommand, ReachesAHigherBitrateWithinASecond) {
    generate("320x240", 50, "in.y4m");
    succeed(
        "KV2_EMULATOR_THREADS=1 kv2host encode in.y4m -o out.mp4 --set coded.bitrate=200000 --at 25:coded.bitrate=800000");
    int bytes = 0;
    const std::vector<std::string> sizes = probe("out.mp4", "packet=size");
    // Frames 25 to 49 last exactly one second, so their bits are the bitrate. The lower limit of
    // 600000 is still three times the old rate.
    for (size_t frame = 25; frame < sizes.size(); ++frame) bytes += std::stoi(sizes[frame]);
    EXPECT_NEAR(bytes * 8, 800'000, 200'000);
}

TEST_F(EncodeCommand, SuperFramesHoldEachPictureOnce) {
    generate("128x128", 7, "in.y4m");
    const std::string command = "kv2host encode in.y4m -o out.mp4 --set crv-ext-enc-super-frame=";
    // 7 is no multiple of 3, so the last group is incomplete and its picture must still be
    // written.
    EXPECT_EQ(succeed(command + "3").value("frames"), "7");
    EXPECT_THAT(probe("out.mp4", "stream=duration,nb_read_frames -count_frames"), ElementsAre("0.280000,7"));
    EXPECT_GT(lowestPsnr("out.mp4", "in.y4m"), 32);
    EXPECT_EQ(run(command + "33").status, 1) << "more than the device takes";
}

TEST_F(EncodeCommand, FailsWhenTheDeviceWithholdsTheHeader) {
    generate("128x128", 1, "in.y4m");
    const std::string command = " kv2host encode in.y4m -o out.h264";
    succeed("KV2_EMULATOR_TRACE=trace" + command);
    // The first run leaves a trace, and grep gives the line number of the first matching call. The
    // second run passes that number on as the call to fail, which works only if both runs make the
    // same calls in the same order.
    const std::string enablingTheHeader = "$(grep -n -m1 'S_CTRL id=0x992014' trace | cut -d: -f1)";
    EXPECT_EQ(run("KV2_EMULATOR_FAIL=" + enablingTheHeader + command).status, 1);
}

TEST_F(EncodeCommand, ARawStreamTakesWhateverTheDeviceWrites) {
    generate("128x128", 3, "in.y4m");
    const Outcome outcome = succeed("KV2_EMULATOR_ENGINE=null kv2host encode in.y4m -o out.h264");
    EXPECT_EQ(outcome.value("frames"), "3");
    // Only the counts are compared; the file is neither probed nor decoded.
    EXPECT_EQ(outcome.value("bytes"), std::to_string(contentOf("out.h264").size()));
}

TEST_F(EncodeCommand, EachHeicTileIsAPicture) {
    generate("640x128", 2, "in.y4m");
    EXPECT_EQ(succeed("kv2host encode in.y4m -o out.mp4 --component c2.crv.heic.encoder").value("frames"), "2");
    // A 640x128 frame needs two tiles of 512x512 side by side, so 2 frames become 4 pictures while
    // the summary still counts 2.
    EXPECT_THAT(probe("out.mp4", "stream=width,height,nb_read_frames -count_frames"), ElementsAre("512,512,4"));
}

}  // namespace
}  // namespace kv2::test
