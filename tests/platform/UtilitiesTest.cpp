/*
 * Exercises the small platform helpers one by one: target description, logging, tracing, system
 * properties, saturating conversion, image scaling, file dumps and the lending of buffers to
 * virtual machines. Global state such as a target, a mask or an environment variable is set
 * through scoped objects, which have to be declared ahead of the calls that read it. What was
 * logged or traced is read back through capture objects, and what was dumped through the files
 * themselves. Several tests are tables that pair an input with its expected result.
 */
#include <cmath>

#include <gmock/gmock.h>

#include "Dravik.h"
#include "KV2Buffer.h"
#include "KV2FileDump.h"
#include "KV2ImageConverter.h"
#include "KV2Log.h"
#include "KV2Trace.h"
#include "KV2Utils.h"
#include "PixFormat.h"
#include "TestSupport.h"

namespace kv2 {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(TargetSpecTest, ReadsEverySection) {
    // Asked ahead of the scoped target, so that the true below is known to come from its JSON.
    EXPECT_FALSE(isTargetFeatureEnabled("on"));
    const test::ScopedTargetSpec target(R"({"features": {"on": true, "off": false}, "presets": {"count": -2},
        "codecs": ["a"], "dolbyVision": {"8": {"mainTier": 9, "highTier": 7}}})");

    EXPECT_TRUE(isTargetFeatureEnabled("on"));
    EXPECT_FALSE(isTargetFeatureEnabled("off"));
    EXPECT_EQ(targetPreset("count"), -2);
    // The name exists, but as a feature: a lookup among the presets must not find it.
    EXPECT_EQ(targetPreset("on"), std::nullopt);
    EXPECT_THAT(TargetSpec::Get()->getSupportedCodecs(), ElementsAre("a"));
    EXPECT_EQ(TargetSpec::Get()->getDVConfigs().at(8).highTier, 7);
}

TEST(TargetSpecTest, AFaultIsAnErrorThatNamesItsPlace) {
    // Syntax faults are placed by line, faults of content by their dotted path. 2147483648 is one
    // above INT32_MAX, so it does not fit a preset.
    const std::pair<const char*, const char*> cases[] = {
        {"", "line 1"},
        {"{\n\"features\": }", "line 2"},
        {"[]", "the top level"},
        {R"({"feature": {}})", "feature: unknown key"},
        {R"({"features": {"a": 1}})", "features.a"},
        {R"({"presets": {"a": 1.5}})", "presets.a"},
        {R"({"presets": {"a": 2147483648}})", "presets.a"},
        {R"({"codecs": [1]})", "codecs"},
        {R"({"dolbyVision": {"8x": {}}})", "dolbyVision.8x"},
    };
    std::string error;
    for (const auto& [json, place] : cases) {
        EXPECT_EQ(TargetSpec::Parse(json, error), nullptr) << json;
        EXPECT_THAT(error, HasSubstr(place));
    }
    EXPECT_EQ(TargetSpec::Load("/no/such.json", error), nullptr);
    EXPECT_THAT(error, HasSubstr("/no/such.json"));
}

TEST(LogTest, DebugLinesNeedTheirLevelAndModuleAndEvaluateNothingOtherwise) {
    constexpr Logger kLog{"Tag", "avcD_1", kLogModuleCodec};
    // Bit 0 turns debug lines on; 0x2 alone does not. While the top byte is zero, the logger's
    // module does not matter. 0x01000001 picks out a module other than this logger's, and adding
    // 0x08000000 lets the line through.
    const std::pair<uint32_t, int> cases[] = {{0, 0}, {0x2, 0}, {0x1, 1}, {0x01000001, 0}, {0x09000001, 1}};
    for (const auto& [mask, expected] : cases) {
        const test::LogCapture log;
        const test::ScopedMask level(gC2LogLevel, mask);
        int evaluated = 0;
        KV2_LOGD(kLog, "line %d\n", ++evaluated);
        EXPECT_EQ(evaluated, expected) << std::hex << mask;
        // The number of evaluations is also the number of lines: none or one. The captured line
        // has lost its newline.
        EXPECT_EQ(log.lines(), std::vector<std::string>(expected, "D Tag: [avcD_1] line 1"));
    }
}

TEST(TraceTest, SectionsNeedEitherBitAndCountersBoth) {
    constexpr Logger kLog{"Tag", "avcD_1"};
    const test::TraceCapture trace;
    // 0x1 alone records nothing, 0x2 a section without a counter, and 0x21, which is 33 in the
    // records, both.
    for (const uint32_t mask : {0x0, 0x1, 0x2, 0x21}) {
        const test::ScopedMask level(gC2TraceLevel, mask);
        // It needs a name to live until the end of the loop body; a temporary would write its E
        // ahead of the counter.
        const TraceSection section(kTraceDeviceCalls, std::to_string(mask));
        KV2_TRACE_COUNTERS(kLog, {"Pending", mask});
    }
    EXPECT_THAT(trace.records(), ElementsAre("B 2", "E", "B 33", "C avcD_1-Pending=33", "E"));
}

TEST(SystemPropertyTest, OnlyAWholeUnsignedNumberCounts) {
    // The fallback 5 replaces whatever is not a whole uint32_t: no digits, a trailing letter, a
    // sign, or 4294967296, which is one above UINT32_MAX.
    const std::pair<const char*, uint32_t> cases[] = {{"12", 12}, {"", 5}, {"1x", 5}, {"-1", 5}, {"4294967296", 5}};
    for (const auto& [text, expected] : cases) {
        // The property vendor.kv2.test is looked up here as VENDOR_KV2_TEST, in upper case and
        // with underscores for dots.
        const test::ScopedEnvironment property("VENDOR_KV2_TEST", text);
        EXPECT_EQ(OS::SystemProperty::GetUInt32("vendor.kv2.test", 5), expected) << text;
    }
}

TEST(SaturateTest, NothingWraps) {
    // Fractions are cut towards zero, values out of range land on the nearest limit, and NaN
    // becomes 0.
    EXPECT_EQ(saturate<uint32_t>(29.97F), 29U);
    EXPECT_EQ(saturate<uint32_t>(-0.5F), 0U);
    EXPECT_EQ(saturate<uint32_t>(4294967296.0F), UINT32_MAX);
    EXPECT_EQ(saturate<int32_t>(NAN), 0);
    EXPECT_EQ(saturate<int32_t>(-INFINITY), INT32_MIN);
    // A plain conversion would give -1 here, so the comparison with the limit has to respect
    // signedness.
    EXPECT_EQ(saturate<int32_t>(UINT64_MAX), INT32_MAX);
    EXPECT_EQ(saturate<uint16_t>(-1), 0);
}

TEST(ImageConverterTest, ScalesEachAxisOnItsOwn) {
    // Four pixels and one byte of padding, 99, which must not be read as a pixel. The pairs
    // average to (0 + 10) / 2 = 5 and (20 + 41) / 2 = 30.5, rounded up to 31; the single row then
    // fills both destination rows.
    const std::vector<uint8_t> source = {0, 10, 20, 41, 99};
    const auto converter =
        KV2ImageConverter::Builder({.width = 4, .height = 1, .stride = 5}).withDestinationFormat(2, 2, 3).build();
    // Two rows at a stride of 3 need 3 + 2 bytes, as the last row needs no padding. The 1 at index
    // 2 is padding and has to survive.
    std::vector<uint8_t> scaled(5, 1);
    ASSERT_EQ(converter->process(source, scaled), KV2_OK);
    EXPECT_THAT(scaled, ElementsAre(5, 31, 1, 5, 31));

    EXPECT_EQ(converter->process(std::span(source).first(3), scaled), KV2_BAD_VALUE);
    EXPECT_EQ(KV2ImageConverter::Builder({.width = 4, .height = 1, .stride = 4}).build(), nullptr);
}

TEST(FileDumpTest, WritesRecordsVisiblePixelsAndLinesInsideItsFolder) {
    const test::TemporaryFolder folder;
    const test::ScopedEnvironment dumpFolder("KV2_DUMP_DIR", folder.path());
    // NV12 at 2x2 has two luma rows and one chroma row of two bytes each, hence the six p in the
    // file.
    const auto geometry = KV2Buffer::Graphic::Geometry::Of(PixFormat::NV12, 2, 2);
    KV2Buffer frame(DmaBuffer::Allocate(geometry.layout.size), geometry);
    for (const auto row : frame.graphic()->rows(frame.graphic()->crop())) std::ranges::fill(row, 'p');

    std::unique_ptr<KV2FileDump> dump;
    ASSERT_EQ(KV2FileDump::Create("video/raw", 3, "output", &dump, false), KV2_OK);
    dump->write("tag", 2, "ab");
    dump->write(frame);
    KV2FileLogger::Create("codec", 4)->write("size %d", 5);

    // The dump is still open, so its writes must reach the file before it is destroyed. The slash
    // in its name has become an underscore, and the tag is not written.
    EXPECT_EQ(test::readFile(folder.path() / "video_raw_3.output"), "abpppppp");
    EXPECT_EQ(test::readFile(folder.path() / "codec_4.log"), "size 5\n");
}

TEST(DravikTest, ABufferIsLentOnceAndOnlyToAKnownMachine) {
    const auto memory = DmaBuffer::Allocate(1);
    auto lender = Dravik::CreateDravik();
    const Dravik::VmHandle machine = Dravik::FindVmByName("crvn,cp_bitstream");

    // A refused loan must leave no trace: the same buffer can be lent right after it, and the
    // count below is 1.
    EXPECT_LT(lender->LendDmabuf(memory->fd(), {{Dravik::FindVmByName("other"), 3}}), 0);
    EXPECT_EQ(lender->LendDmabuf(memory->fd(), {{machine, 3}}), 0);
    EXPECT_LT(lender->LendDmabuf(memory->fd(), {{machine, 3}}), 0);
    EXPECT_EQ(Dravik::Loans().size(), 1U);
    // Destroying the lender ends its loans, although the memory is still there.
    lender = nullptr;
    EXPECT_TRUE(Dravik::Loans().empty());
}

}  // namespace
}  // namespace kv2
