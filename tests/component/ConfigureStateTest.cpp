// What configuration leaves behind for start and for the buffer roads.
#include <sched.h>

#include <cmath>
#include <thread>

#include "ConfigureSupport.h"

namespace kv2::test {
namespace {

/// Metadata types with their values.
using Enables = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint32_t kFrameRate = 0xD2002000;
constexpr uint32_t kOperatingRate = 0x60000823;
constexpr uint32_t kFence = 0xD200C045;
constexpr uint32_t kSliceDelivery = 0xA000C011;
constexpr Codec kLowLatencyAvcDecoder{ComponentKind::Decoder, kMediaTypeAvc, kVariantLowLatency};

Enables enablesOf(Configured& component) {
    Enables enables;
    for (const auto& enable : component.config().metaConfigs()) enables.emplace_back(raw(enable.type), enable.value);
    return enables;
}

/// A parameter of `size` bytes after its header, which are zero but for the leading words.
Param padded(uint32_t index, size_t size, Words words = {}) {
    words.resize(size / sizeof(uint32_t));
    return {index, words};
}

Param transcoderStats(uint32_t length) {
    Param stats = padded(0xC200C04E, 136);
    stats.words[32] = length;
    return stats;
}

const Param kNpxMetadata = padded(0xC200C023, 1072, {1});
const Param kNpxStats{0x8200C047, {1}};
const Param kMacroblockMap{0xC2018010, {16, 1}};
const Param kHdr10{0xD2001814, {3}};
const Param kMain10{0xD200C04D, {0x6001, 0}};

TEST(ConfigureMetadata, ParametersAskForTheirMetadata) {
    const struct {
        const char* name;
        Codec codec;
        Params params;
        Enables enables;
        std::vector<uint32_t> subscribed;
    } cases[] = {
        {"information on each frame",
         kAvcDecoder,
         {padded(0xD200C004, 8), padded(0xD200C005, 4168), padded(0xD200C006, 8), padded(0xD200C007, 8),
          padded(0xD200C008, 4), padded(0xD200C009, 20), padded(0xD2008005, 12), padded(0xD200401B, 4),
          padded(0xD200C03D, 136), padded(0xD200C03F, 4)},
         {{0xD, 0x11},
          {0xE, 0x11},
          {0xF, 0x11},
          {0x10, 0x11},
          {0x12, 0x11},
          {0x13, 0x11},
          {0x11, 0x11},
          {6, 0x11},
          {0x19, 0x11},
          {0x18, 5},
          {0x1A, 0x11}}},
        {"VP9 does not reorder", {ComponentKind::Decoder, kMediaTypeVp9}, {padded(0xD200C03F, 4)}},
        {"an encoder tells no interlacing", kAvcEncoder, {padded(0xD2008005, 12)}},
        {"subscribed to the QP", kAvcEncoder, {{0x60010814, {0xD2001810, 0xD200401B}}}, {{6, 0x11}}},
        {"subscribed to others", kAvcEncoder, {{0x60010814, {0xC200401B}}}},
        {"fences on", kAvcDecoder, {{kFence, {1}}}, {{0x1C, 9}, {0x18, 0xD}, {0x1D, 9}}},
        {"fences off", kAvcDecoder, {{kFence, {0}}}, {{0x1C, 8}, {0x1D, 8}}},
        {"slice delivery", kLowLatencyAvcDecoder, {{kSliceDelivery, {1}}}, {{0x1D, 9}}},
        {"no slice delivery", kLowLatencyAvcDecoder, {{kSliceDelivery, {0}}}},
        {"saliency", kAvcEncoder, {{0x8200C021, {1}}}, {{0x1E, 3}, {0xB, 3}}, {0xD201C020}},
        {"regions", kAvcEncoder, {padded(0xC200800B, 408)}, {{0xB, 3}}, {0xC200800B}},
        {"macroblock map", kAvcEncoder, {kMacroblockMap}, {{0xB, 3}}, {0xC2018010}},
        {"NPX metadata", kAvcEncoder, {kNpxMetadata}, {{0xC, 3}}, {0xC200C023}},
        {"NPX statistics", kAvcEncoder, {kNpxStats}, {{0xC, 3}}, {0xC200C023}},
        {"no NPX for HEIC", kHeicEncoder, {kNpxMetadata}},
        {"no NPX for HEVC of constant quality", kHevcEncoder, {{0x52001001, {7}}, kNpxMetadata}},
        {"switched off",
         kAvcEncoder,
         {{0x8200C021, {0}}, {0xC2018010, {16, 0}}, padded(0xC200C023, 1072), {0x8200C047, {0}}}},
        {"HDR10",
         kHevcEncoder,
         {kMain10, kHdr10},
         {{9, 3}, {4, 3}, {5, 3}},
         {0xC2011811, 0xD2011811, 0xC200180A, 0xD200180A}},
        {"HDR10 needs ten bits", kHevcEncoder, {{0xD200C04D, {0x6000, 0}}, kHdr10}},
        {"HLG has no metadata", kHevcEncoder, {kMain10, {0xD2001814, {2}}}},
        {"Dolby Vision has its own", kDolbyEncoder, {kMain10, kHdr10}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Configured component(test.codec);
        EXPECT_EQ(component.configure(test.params).failures, Keys{});
        EXPECT_EQ(enablesOf(component), test.enables);
        for (const uint32_t index : test.subscribed) EXPECT_TRUE(component.config().isSubscribed(index)) << index;
    }
}

TEST(ConfigureMetadata, Hdr10MetadataGoesByTheFormatAndTheProfileInForceWhicheverCameLast) {
    const Param main{0xD200C04D, {0x6000, 0}};
    const Param hlg{0xD2001814, {2}};
    const struct {
        const char* name;
        std::vector<Params> calls;
        bool enabled;
    } cases[] = {
        {"the format after the profile", {{kMain10}, {kHdr10}}, true},
        {"the profile after the format", {{kHdr10}, {kMain10}}, true},
        {"another setting between", {{kMain10}, {{0x52001002, {80}}}, {kHdr10}}, true},
        {"eight bits in force", {{kMain10}, {main}, {kHdr10}}, false},
        {"HLG in force", {{kHdr10}, {hlg}, {kMain10}}, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Configured encoder(kHevcEncoder);
        for (const Params& call : test.calls) EXPECT_EQ(encoder.configure(call).failures, Keys{});
        EXPECT_EQ(enablesOf(encoder), (test.enabled ? Enables{{9, 3}, {4, 3}, {5, 3}} : Enables{}));
        EXPECT_EQ(encoder.config().isSubscribed(0xD2011811), test.enabled);
    }
}

TEST(ConfigureMetadata, AnHdr10FormatGivenBetweenTwoRunsEnablesItsMetadataAtTheNextStart) {
    Configured encoder(kHevcEncoder);
    encoder.configure({kMain10});
    encoder.startEncoding();
    ASSERT_EQ(encoder->stop(), KV2_OK);
    EXPECT_EQ(encoder.configure({kHdr10}).failures, Keys{});
    ASSERT_EQ(encoder->start(), KV2_OK);
    for (const uint32_t id : {V4L2_CID_MPEG_ZDRV_METADATA_MASTERING_DISPLAY,
                              V4L2_CID_MPEG_ZDRV_METADATA_CONTENT_LIGHT_LEVEL, V4L2_CID_MPEG_ZDRV_METADATA_HDR10PLUS}) {
        EXPECT_EQ(emulator::metadataEnabled(id), kSentWithInputs) << id;
    }
}

TEST(ConfigureMetadata, TranscoderStatsNeedEveryCondition) {
    const struct {
        int preset = 3;
        Codec codec = kAvcEncoder;
        uint32_t bitrateMode = 3;
        float fps = 60;
        uint32_t height = 2304;
        uint32_t length = 8;
        bool enabled = false;
    } cases[] = {{.enabled = true}, {.preset = 2}, {.codec = kHeicEncoder}, {.bitrateMode = 1}, {.fps = 61},
                 {.height = 2305},  {.length = 0}};
    for (const auto& test : cases) {
        const ScopedTargetSpec target(
            formatText(R"({"presets": {"private_transcode_metadata_stat": %d}})", test.preset));
        Configured encoder(test.codec);
        encoder.configure({{0xC2001800, {4096, test.height}},
                           {0x52001001, {test.bitrateMode}},
                           {kFrameRate, {word(test.fps)}},
                           transcoderStats(test.length)});
        EXPECT_EQ(enablesOf(encoder), (test.enabled ? Enables{{0x1F, 3}} : Enables{})) << &test - cases;
    }
}

TEST(ConfigureMetadata, RepeatedEnablesDoNotPileUpAndTheLastValueHolds) {
    Configured decoder(kAvcDecoder);
    for (int round = 0; round < 50; ++round) decoder.configure({kMacroblockMap, {kFence, {1}}, {kFence, {0}}});
    EXPECT_EQ(enablesOf(decoder), (Enables{{0xB, 3}, {0x18, 0xD}, {0x1C, 9}, {0x1D, 9}, {0x1C, 8}, {0x1D, 8}}));

    decoder.configure({{kFence, {1}}});
    ASSERT_EQ(decoder->start(), KV2_OK);
    EXPECT_EQ(emulator::control(0x992038), 9);
}

TEST(ConfigureMetadata, SliceDeliveryGetsThePictureTypeBackWithInputsWhateverTheFences) {
    const struct {
        const char* name;
        std::vector<Params> calls;
    } orders[] = {
        {"slices alone", {{{kSliceDelivery, {1}}}}},
        {"slices, then fences off", {{{kSliceDelivery, {1}}, {kFence, {0}}}}},
        {"fences off, then slices", {{{kFence, {0}}, {kSliceDelivery, {1}}}}},
        {"fences off in a later call", {{{kSliceDelivery, {1}}}, {{kFence, {0}}}}},
    };
    for (const auto& [name, calls] : orders) {
        SCOPED_TRACE(name);
        Configured decoder(kLowLatencyAvcDecoder);
        for (const Params& params : calls) EXPECT_EQ(decoder.configure(params).failures, Keys{});
        ASSERT_EQ(decoder->start(), KV2_OK);
        EXPECT_EQ(emulator::control(V4L2_CID_MPEG_ZDRV_METADATA_PICTURE_TYPE), 9);
    }
}

TEST(ConfigureState, NpxMetadataAndStatisticsExcludeEachOther) {
    Configured encoder(kAvcEncoder);
    const auto npxAfter = [&](const Param& param) {
        encoder.configure({param});
        return std::pair{encoder.state().mNPXMetadataEnabled, encoder.state().mNPXStatsEnabled};
    };
    EXPECT_EQ(npxAfter(kNpxMetadata), std::pair(true, false));
    EXPECT_EQ(npxAfter(kNpxStats), std::pair(false, true));
    EXPECT_EQ(npxAfter(kNpxMetadata), std::pair(true, false));
    EXPECT_EQ(npxAfter(padded(0xC200C023, 1072)), std::pair(false, false));
}

TEST(ConfigureState, TheLargestRateIsKeptAndConversionsSaturate) {
    const struct {
        uint32_t index;
        float rate;
        uint32_t frameRate;
        uint32_t maxFrameRate;
    } steps[] = {
        {kFrameRate, 29.97F, 29, 29},
        {kOperatingRate, 120, 29, 120},
        {kOperatingRate, 2147483648.F, 29, 120},
        {kFrameRate, -5, 0, 120},
        {kFrameRate, 24, 24, 120},
        {kFrameRate, NAN, 0, 120},
        {kFrameRate, 1e30F, UINT32_MAX, UINT32_MAX},
    };
    Configured encoder(kAvcEncoder);
    for (const auto& step : steps) {
        encoder.configure({{step.index, {word(step.rate)}}});
        EXPECT_EQ(encoder.state().mFrameRate, step.frameRate) << step.rate;
        EXPECT_EQ(encoder.state().mMaxFrameRate, step.maxFrameRate) << step.rate;
    }
}

TEST(ConfigureState, TheRenderRateIsTheLowerOfDisplayAndClient) {
    for (const auto& [display, expected] : {std::pair{"60", 60.F}, {"120", 90.F}, {"0", 90.F}}) {
        const ScopedEnvironment rate("KV2_DISPLAY_REFRESH_RATE", display);
        Configured decoder(kAvcDecoder);
        decoder.configure({{0xD200C027, {word(90.F)}}});
        EXPECT_EQ(decoder.driver().getRenderFrameRate(), expected) << display;
    }
}

TEST(ConfigureState, TheEarlyNotifyCountIsOneThatTheDeviceAccepted) {
    Configured decoder(kAvcDecoder);
    const auto countAfter = [&](uint32_t count) {
        decoder.configure({{0x8200C051, {count}}});
        return decoder.state().mEarlyNotifyIntrCount;
    };
    EXPECT_EQ(countAfter(5), 5);
    emulator::inject({.control = 0x992044});
    EXPECT_EQ(countAfter(3), 5);
    EXPECT_EQ(countAfter(0), 0);
}

TEST(ConfigureState, SuperFramesAndTheAvTimerMarkTheSessionForGood) {
    for (const Param& on : {Param{0xC200C022, {2}}, padded(0xC200C00F, 16, {1})}) {
        Configured encoder(kAvcEncoder);
        encoder.configure({{0xC200C022, {1}}});
        EXPECT_FALSE(encoder.state().mMultiFrameOrAVTimer);

        encoder.configure({on, {0xC200C022, {0}}, padded(0xC200C00F, 16)});
        EXPECT_TRUE(encoder.state().mMultiFrameOrAVTimer);
        EXPECT_FALSE(encoder.state().mAVTimerEnabled);
        EXPECT_EQ(encoder.state().mSuperFrameCount, 1U);
    }
}

TEST(ConfigureState, ASuperFrameBeyondTheDeviceIsAFailureAndTheDevicesCountIsKept) {
    Configured encoder(kHevcEncoder);
    EXPECT_THAT(encoder.configure({{0xC200C022, {0x100000}}}).failures, testing::ElementsAre(0xC022));
    // The device clamps the count to its range. Metadata laid out for a million frames would be gigabytes an input.
    EXPECT_EQ(encoder.state().mSuperFrame, 32U);
    EXPECT_EQ(encoder.state().mSuperFrameCount, 32U);
}

TEST(ConfigureState, OnlyTheFirstCpuMaskNotesTheProcessesOwn) {
    const ScopedMask debug(gC2LogLevel, kLogDebug);
    Configured decoder(kAvcDecoder);
    decoder.configure({{0x8200C050, {1}}, {0x8200C050, {2}}});
    EXPECT_EQ(decoder.log.count("original cpu affinity is"), 1U);
    EXPECT_EQ(decoder.state().mCpuAffinity, 2U);
    EXPECT_NE(decoder.state().mOriginalCpuAffinity & 1U << sched_getcpu() % 32, 0U);
}

TEST(ConfigureSession, DecodeOrderTurnsLowLatencyOnAndDisplayOrderLeavesTheClientsOwn) {
    const Param lowLatency{0x60004013, {1}};
    const Param decodeOrder{0x5200C00C, {1}};
    const Param displayOrder{0x5200C00C, {0}};
    const struct {
        const char* name;
        std::vector<Params> calls;
        int32_t lowLatencyInForce;
    } cases[] = {
        {"low latency, then display order", {{lowLatency}, {displayOrder}}, 1},
        {"display order, then low latency", {{displayOrder}, {lowLatency}}, 1},
        {"both in one list", {{lowLatency, displayOrder}}, 1},
        {"decode order alone", {{decodeOrder}}, 1},
        {"decode order given up", {{decodeOrder}, {displayOrder}}, 0},
        {"decode order given up, and low latency asked for", {{lowLatency}, {decodeOrder}, {displayOrder}}, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Configured decoder(kLowLatencyAvcDecoder);
        for (const Params& call : test.calls) EXPECT_EQ(decoder.configure(call).failures, Keys{});
        EXPECT_EQ(emulator::control(0x992003), test.lowLatencyInForce);
    }
}

TEST(ConfigureThreads, OneThreadConfiguresWhileAnotherQueuesTunedFrames) {
    constexpr uint32_t kFrames = 200;
    Configured encoder(kAvcEncoder);
    encoder.startEncoding();

    std::jthread host([&](const std::stop_token& stop) {
        const ParamVector params = makeAll({{0x52001003, {50}},
                                            {kFrameRate, {word(60.F)}},
                                            {0x5001081A, {0, 0}},
                                            {0x60000824, {0}},
                                            {0x8200C038, {1}},
                                            kMacroblockMap});
        while (!stop.stop_requested()) {
            Keys failures;
            EXPECT_EQ(encoder->configureV2(params, &failures), KV2_OK);
            EXPECT_EQ(failures, Keys{});
            std::this_thread::yield();
        }
    });
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        ASSERT_NO_FATAL_FAILURE(encoder.encode(frame, {{0x4200800E, {frame % 2 + 1}}}));
    }
    host = {};

    const std::vector<emulator::Input> inputs = emulator::inputs();
    ASSERT_EQ(inputs.size(), kFrames);
    for (int32_t frame = 0; frame < int32_t{kFrames}; ++frame) {
        EXPECT_THAT(inputs[frame].controls, testing::Contains(emulator::Control{0x9909EA, frame % 2 + 1}));
    }
}

}  // namespace
}  // namespace kv2::test
