/*
 * Runs kv2host through shell commands and checks its exit status, standard output and standard
 * error. Status 1 stands for a failed task and 2 for wrong usage. Most failures go through
 * expectOneLineEach, which takes pairs of a command and a part of the expected message. The tests
 * make their own clips and broken files first, so the commands in a table depend on the setup
 * above it.
 */
#include "ProgramFixture.h"

namespace kv2::test {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

class CommandLine : public ProgramTest {
protected:
    using Cases = std::initializer_list<std::pair<const char*, const char*>>;

    // Demands status 1, an empty standard output and exactly one line of errors, which starts with
    // the program's name and contains the reason. A second line, such as a stray log message,
    // fails the case. In a compound command the status is that of the last part, so kv2host has to
    // come last.
    void expectOneLineEach(Cases cases) {
        for (const auto& [command, reason] : cases) {
            const Outcome outcome = run(command);
            EXPECT_EQ(outcome.status, 1) << command;
            EXPECT_EQ(outcome.out, "") << command;
            EXPECT_THAT(linesOf(outcome.errors), ElementsAre(AllOf(StartsWith("kv2host: "), HasSubstr(reason))))
                << command;
        }
    }
};

TEST_F(CommandLine, ListsWhatTheTargetDescriptionAdmits) {
    const std::vector<std::string> lines = linesOf(succeed("kv2host list").out);
    // An assertion, because front and back below need a list that is not empty. The number changes
    // with the components that the default target admits.
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_THAT(lines.front(), StartsWith("c2.crv.avc.decoder "));
    EXPECT_THAT(lines.back(), StartsWith("c2.crv.heic.encoder "));

    // A description that names one codec must cut the list down to that one line.
    succeed(R"(echo '{"codecs": ["c2.crv.vp9.decoder"]}' >target.json)");
    EXPECT_THAT(linesOf(succeed("KV2_TARGET_SPEC=target.json kv2host list").out),
                ElementsAre(StartsWith("c2.crv.vp9.decoder ")));
}

TEST_F(CommandLine, ParamsReportsEachSettingAndTheValuesAfterThem) {
    const std::string command = "kv2host params c2.crv.avc.encoder --set coded.bitrate=4000000 --set component.kind=1";
    // The second setting is refused with a nonzero status, yet the command as a whole succeeds:
    // params reports refusals, while encode fails on them.
    const std::string json = succeed(command + " --json").out;
    EXPECT_THAT(json, StartsWith(R"({"component":"c2.crv.avc.encoder","results":[{"index":"0xd2001000","status":0},)"
                                 R"({"index":"0xa0000804","status":14}],"parameters":[{)"));
    // Values are printed as bytes in little-endian order: 00093d00 is 0x003d0900, the 4000000 that
    // was set, and the default 002d3101 is 0x01312d00, or 20000000.
    EXPECT_THAT(json, HasSubstr(R"({"index":"0xd2001000","name":"coded.bitrate","attributes":3,"hostFlags":8,)"
                                R"("dependencies":[],"default":"002d3101","value":"00093d00",)"
                                R"("supported":[{"offset":8,"range":[1,220000000,1]}]})"));
    EXPECT_THAT(json, AllOf(HasSubstr(R"("range":[1.0,480.0,1.0])"), HasSubstr(R"("dependencies":["0x5200c000"])"),
                            HasSubstr(R"({"offset":8,"values":[3,1,7]})"), HasSubstr(R"({"offset":8,"any":true})")));
    // A constant's description advertises nothing, whatever its helper holds.
    EXPECT_THAT(json, HasSubstr(R"({"index":"0xa0000804","name":"component.kind","attributes":75,"hostFlags":0,)"
                                R"("dependencies":[],"default":"02000000","value":"02000000","supported":[]})"));
    // The plain form prints the same value as a decimal number.
    EXPECT_THAT(succeed(command).out, testing::ContainsRegex("0xd2001000 +coded.bitrate +value=4000000\n"));
}

// Covers a missing or unknown command, missing and surplus arguments, an option that list does not
// take, and a word where --at needs a number. Only the status is fixed; the wording of the message
// is free.
TEST_F(CommandLine, WrongUsageIsStatusTwo) {
    for (const std::string arguments : {"", "play x", "decode", "decode a b", "encode in.y4m", "list --md5",
                                        "encode in.y4m -o out.h264 --at five:coded.bitrate=1"}) {
        const Outcome outcome = run("kv2host " + arguments);
        EXPECT_EQ(outcome.status, 2) << arguments;
        EXPECT_NE(outcome.errors, "") << arguments;
    }
}

TEST_F(CommandLine, ABadStreamOrNameGetsOneClearLine) {
    generate("64x48", 2, "-c:v libx264 good.h264");
    generate("64x48", 2, "-c:v mpeg4 other.avi");
    // The JSON breaks off after a key, so the target description cannot be parsed.
    succeed(": >empty.mp4; echo words >words.mp4; echo '{\"features\": ' >bad.json");
    succeed("ffmpeg -v error -f lavfi -i sine=d=0.1 sound.wav");
    // good.h264 itself decodes; its cases fail through the chosen component or setting. The last
    // ones tell a known parameter with an unknown field from a parameter that is unknown
    // altogether.
    expectOneLineEach({
        {"kv2host decode missing.mp4", "missing.mp4: No such file"},
        {"kv2host decode empty.mp4", "empty.mp4 is empty"},
        {"kv2host decode words.mp4", "words.mp4 is not a readable video file"},
        {"kv2host decode sound.wav", "sound.wav has no video track"},
        {"kv2host decode other.avi", "no component decodes the mpeg4 video of other.avi"},
        {"kv2host decode good.h264 --component c2.crv.vp9.decoder", "does not decode the h264 video"},
        {"kv2host decode good.h264 --set raw.size.depth=1", "unknown field"},
        {"kv2host params nothing", "unknown component \"nothing\""},
        {"kv2host params c2.crv.avc.decoder --set nothing=1", "unknown parameter"},
        {"KV2_TARGET_SPEC=bad.json kv2host list", "bad.json"},
    });
}

TEST_F(CommandLine, ABadClipOrSettingGetsOneClearLine) {
    generate("128x128", 3, "good.y4m");
    generate("128x128", 1, "-pix_fmt yuv444p 444.y4m");
    generate("120x128", 1, "small.y4m");
    generate("129x128", 1, "odd.y4m");
    // Removing one byte cuts into the third frame, which the message calls frame 2 because it
    // counts from 0. The first line alone is a valid header without a frame.
    succeed("head -c -1 good.y4m >cut.y4m; head -n 1 good.y4m >none.y4m; echo words >words.y4m");
    // The clip is 128 wide, so a width of 256 contradicts it. The cases that write to never.h264
    // must fail before the output is created.
    expectOneLineEach({
        {"kv2host encode cut.y4m -o out.mp4", "cut.y4m is cut short in frame 2"},
        {"kv2host encode none.y4m -o out.mp4", "none.y4m yields no frame"},
        {"kv2host encode words.y4m -o out.mp4", "words.y4m is not a readable YUV4MPEG"},
        {"kv2host encode 444.y4m -o out.mp4", "444.y4m is yuv444p"},
        {"kv2host encode small.y4m -o out.mp4", "120x128"},
        {"kv2host encode odd.y4m -o out.mp4", "129x128"},
        {"kv2host encode good.y4m -o out.avi", "the extension must be"},
        {"kv2host encode good.y4m -o out.h264 --component c2.crv.hevc.encoder", "does not hold video/hevc"},
        {"kv2host encode good.y4m -o never.h264 --set component.kind=1", "refuses component.kind=1"},
        {"kv2host encode good.y4m -o never.h264 --set raw.size.width=256", "contradict"},
        {"kv2host encode good.y4m -o never.h264 --at 99:coded.bitrate=fast", "not a value"},
    });
    // Proves that the three refused commands did not even leave an empty file behind.
    succeed("test ! -e never.h264");
}

TEST_F(CommandLine, OutputThatCannotBeWrittenIsAFailureAndTheInputIsKept) {
    generate("320x240", 3, "-c:v libx264 in.h264");
    generate("128x128", 2, "clip.y4m");
    // /dev/full fails each write for lack of space, and the link gives it a container's extension.
    // link.yuv is a hard link, so only the file's identity shows that it is the input. The clip is
    // renamed so that its own name also passes as an output.
    succeed("ln -s /dev/full full.mkv; ln in.h264 link.yuv; mv clip.y4m clip.mp4; md5sum in.h264 clip.mp4 >sums");
    // In the pipe case the reader leaves after one byte; kv2host must report the broken pipe
    // itself, as death by SIGPIPE would give neither status 1 nor a message. The last case names
    // one file in two spellings before it exists, so there is no file yet whose identity could be
    // compared.
    expectOneLineEach({
        {"kv2host decode in.h264 -o /dev/full", "cannot write /dev/full: No space left"},
        {"kv2host decode in.h264 --frames /dev/full", "cannot write /dev/full: No space left"},
        {"kv2host decode in.h264 >/dev/full", "cannot write to standard output"},
        {"kv2host encode clip.mp4 -o full.mkv", "cannot write full.mkv: No space left"},
        {"mkfifo pipe; head -c 1 pipe >/dev/null & kv2host decode in.h264 -o pipe", "cannot write pipe: Broken pipe"},
        {"kv2host decode in.h264 -o link.yuv", "it is the input"},
        {"kv2host decode in.h264 --frames ./in.h264", "it is the input"},
        {"kv2host encode - -o clip.mp4 <clip.mp4", "it is the input"},
        {"kv2host decode in.h264 -o same --frames ./same", "two outputs would share it"},
    });
    // Compares with the sums taken before the commands, so an input that was truncated or
    // overwritten fails here.
    succeed("md5sum --check sums");
}

TEST_F(CommandLine, TheLogShowsOnRequestOrWhenItExplainsAFailure) {
    generate("64x48", 2, "-c:v libx264 -pix_fmt yuv444p 444.h264");
    const Outcome failed = run("kv2host decode 444.h264");
    EXPECT_EQ(failed.status, 1);
    // Without any -v the log appears because the decoding failed, and the program's own line still
    // comes last.
    EXPECT_THAT(failed.errors, AllOf(StartsWith("E "), testing::EndsWith("\nkv2host: 444.h264 yields no frame\n")));

    EXPECT_THAT(run("kv2host params c2.crv.avc.decoder -v").errors, AllOf(HasSubstr("\nI "), Not(HasSubstr("\nD "))));
    EXPECT_THAT(run("kv2host -vv params c2.crv.avc.decoder").errors, HasSubstr("\nD "));
}

}  // namespace
}  // namespace kv2::test
