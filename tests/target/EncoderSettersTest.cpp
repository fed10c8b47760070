// The setters of an encoder's coding structure and rate control.
#include <cmath>
#include <limits>

#include "KV2Utils.h"
#include "TestComponent.h"

namespace kv2::test {
namespace {

using testing::ElementsAre;

using Bitrate = C2StreamBitrateInfo::output;
using FrameRate = C2StreamFrameRateInfo::output;
using Gop = C2StreamGopTuning::output;
using InputSize = C2StreamPictureSizeInfo::input;
using Layering = C2StreamTemporalLayeringTuning::output;
using ProfileLevel = C2StreamProfileLevelInfo::output;
using RateControl = C2StreamBitrateModeTuning::output;
using Rotation = C2VideoRotationTuning::input;
using SyncInterval = C2StreamSyncFrameIntervalTuning::output;

constexpr auto kP = C2Config::P_FRAME;
constexpr auto kPB = C2GopLayerStruct::kPAndBFrames;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

/// Limits on width, macroblocks per frame and macroblocks per second.
struct Limits {
    // A negative limit is no limit. Exceeding one of the three is enough to lose the B-frames,
    // which is why kNever sets just the width.
    int width = -1;
    int perFrame = -1;
    int perSecond = -1;
};
constexpr Limits kAny;
constexpr Limits kNever{.width = 0};

// The settings hold while the returned object lives, so callers keep it in a variable. The
// arguments below must follow the placeholders: layers, the single limits, then the hierarchical
// ones.
ScopedTargetSpec bFrameTarget(int layers, Limits single = kAny, Limits hier = kAny) {
    return ScopedTargetSpec(formatText(
        R"({"presets": {"private_enc_hier_b_max_temporal_layer_count": %d,
            "private_enc_single_nonref_b_max_width": %d, "private_enc_single_nonref_b_max_mbs_per_frame": %d,
            "private_enc_single_nonref_b_max_mbs_per_sec": %d, "private_enc_hier_b_max_width": %d,
            "private_enc_hier_b_max_mbs_per_frame": %d, "private_enc_hier_b_max_mbs_per_sec": %d}})",
        layers, single.width, single.perFrame, single.perSecond, hier.width, hier.perFrame, hier.perSecond));
}

using EncoderSettersTest = CapsTest;

TEST_F(EncoderSettersTest, TheGopFollowsTheSyncIntervalAndTheFrameRate) {
    // P-frames are the frames of one interval less the sync frame: 2 s at 60 give 120 - 1 = 119,
    // and 29.97 counts as 30. A rate that is negative, zero or not a number gives 0. Counts are
    // capped at 0x0FFFFFFF, or 268435455; the last row, 8947849 s at 30, comes to 268435470 and is
    // just past it.
    const struct {
        int64_t interval;
        float rate;
        uint32_t pFrames;
    } kCases[] = {
        {1'000'000, 29.97f, 29},
        {2'000'000, 60, 119},
        {0, 30, 0},
        {-1, 0, 0},
        {-1, 30, 0x0FFFFFFF},
        {INT64_MAX, 30, 0x0FFFFFFF},
        {1'000'000, -30, 0},
        {1'000'000, NAN, 0},
        {1'000'000, kInfinity, 0x0FFFFFFF},
        {INT64_MAX - 1, 30, 0x0FFFFFFF},
        {int64_t{INT32_MAX} * 1'000'000, 30, 0x0FFFFFFF},
        {int64_t{0x0FFFFFFF / 30 + 1} * 1'000'000, 30, 0x0FFFFFFF},
    };
    TestComponent encoder(kAvcEncoder);
    for (const auto& [interval, rate, pFrames] : kCases) {
        encoder.apply<SyncInterval>({interval});
        encoder.apply<FrameRate>({rate});
        EXPECT_THAT(encoder.words(Gop::kIndex), ElementsAre(4, pFrames, 0, 0)) << interval << " at " << rate;
    }
}

TEST_F(EncoderSettersTest, TheTargetLimitsTheBFramesOfAGop) {
    // The first pair fixes the type of the list, so the others can be plain braces. A preset of n
    // layers allows 2^(n-1) - 1 B-frames: 4 gives 7 and 7 gives 63. 40 is treated as 7, and 1 or
    // less gives none.
    for (const auto& [preset, bFrames] : {std::pair(4, 7), {0, 0}, {1, 0}, {-3, 0}, {7, 63}, {40, 63}}) {
        const auto target = bFrameTarget(preset);
        TestComponent encoder(kAvcEncoder);
        EXPECT_EQ(encoder.applyElements<Gop>({{kP, 5}, {kPB, 100}}), C2_OK);
        // The 5 P-frames asked for are replaced by the 29 that follow from the sync interval and
        // frame rate. 12 is kPB, the bits of P (4) and B (8).
        EXPECT_THAT(encoder.words(Gop::kIndex), ElementsAre(4, 29, 12, bFrames)) << preset;
        encoder.apply<SyncInterval>({0});
        EXPECT_THAT(encoder.words(Gop::kIndex), ElementsAre(4, 0, 12, 0));
    }
}

TEST_F(EncoderSettersTest, AGopOfBFramesAloneIsReplacedWithinItsLength) {
    TestComponent encoder(kAvcEncoder);
    // One layer of B-frames alone spoils the GOP. C2_CORRUPTED is returned, yet a replacement with
    // the same number of layers is stored: 29 P-frames, then empty kPB layers. The valid layers of
    // the last request are lost too.
    EXPECT_EQ(encoder.applyElements<Gop>({{}, {C2Config::B_FRAME, 3}}), C2_CORRUPTED);
    EXPECT_THAT(encoder.words(Gop::kIndex), ElementsAre(4, 29, 12, 0));
    EXPECT_EQ(encoder.applyElements<Gop>({{C2Config::B_FRAME, 3}}), C2_CORRUPTED);
    EXPECT_THAT(encoder.words(Gop::kIndex), ElementsAre(4, 29));
    EXPECT_EQ(encoder.applyElements<Gop>({{kPB, 1}, {C2Config::B_FRAME, 3}, {kPB, 100}, {C2Config::B_FRAME, 9}}),
              C2_CORRUPTED);
    EXPECT_THAT(encoder.words(Gop::kIndex), ElementsAre(4, 29, 12, 0, 12, 0, 12, 0));
}

TEST_F(EncoderSettersTest, AnAllIntraTargetOverridesGopAndBitrate) {
    const ScopedTargetSpec target(R"({"features": {"private_enc_all_intra_enable": true},
                                      "presets": {"private_enc_all_intra_bitrate": 777}})");
    TestComponent encoder(kAvcEncoder);
    encoder.apply<Bitrate>({5000});
    EXPECT_THAT(encoder.words(Bitrate::kIndex), ElementsAre(777));
    EXPECT_THAT(encoder.words(SyncInterval::kIndex), ElementsAre(0, 0));
    EXPECT_THAT(encoder.words(Gop::kIndex), ElementsAre(4, 0, 12, 0));
    // Accepted with C2_OK although the counts are all set to zero; just the types and the number
    // of layers survive.
    EXPECT_EQ(encoder.applyElements<Gop>({{kP, 5}, {kPB, 3}, {kPB, 7}}), C2_OK);
    EXPECT_THAT(encoder.words(Gop::kIndex), ElementsAre(4, 0, 12, 0, 12, 0));
    EXPECT_EQ(encoder.applyElements<Gop>({}), C2_OK);
}

TEST_F(EncoderSettersTest, TemporalLayersAreCutToWhatTheSessionAllows) {
    // Layers are cut to 6. Under the preset alone {5, 4} keeps its 5 layers, but where B-frames
    // are ruled out or limited to a single one, the dropped B layers leave the total too: {5, 3}
    // becomes {3, 1}. From {9, 8} both count as 6 first, leaving {0, 0} or {1, 1}. With no layers
    // asked for, native recording or the GOP decides: 3 B-frames are 2^2 - 1 and give {2, 2}.
    const struct {
        const char* what;
        C2TemporalLayeringStruct asked;
        C2TemporalLayeringStruct given;
        // For n B layers this is 2^(n-1) + 2, so 3, 4, 6 and 34 for 1, 2, 3 and 6. Without B
        // layers it is 0.
        uint32_t inputDelay;
        int preset = 4;
        Limits single = kAny;
        Limits hier = kAny;
        c2_bool_t native = C2_FALSE;
        C2GopLayerStruct gop = {};
        int64_t syncInterval = 1'000'000;
    } kCases[] = {
        {"too many layers", {8, 2}, {6, 2}, 4},
        {"more B layers than layers", {2, 3}, {0, 0}, 0},
        {"B layers at the limit", {5, 4}, {5, 3}, 6},
        {"no B-frames", {4, 2}, {2, 0}, 0, 4, kNever, kNever},
        {"no B-frames, and B layers above the clamp", {9, 8}, {0, 0}, 0, 4, kNever, kNever},
        {"a single B-frame", {5, 3}, {3, 1}, 3, 4, kAny, kNever},
        {"a single B-frame, and B layers above the clamp", {9, 8}, {1, 1}, 3, 4, kAny, kNever},
        {"a target without B layers", {4, 2}, {2, 0}, 0, 0},
        {"a negative limit", {4, 2}, {2, 0}, 0, -1},
        {"native recording", {0, 0}, {3, 3}, 6, 4, kAny, kAny, C2_TRUE},
        {"native recording, single B", {0, 0}, {1, 1}, 3, 4, kAny, kNever, C2_TRUE},
        {"native recording, huge limit", {0, 0}, {6, 6}, 34, 99, kAny, kAny, C2_TRUE},
        {"layers from the GOP", {0, 0}, {2, 2}, 4, 4, kAny, kAny, C2_FALSE, {kPB, 3}},
        {"a single B from the GOP", {0, 0}, {1, 1}, 3, 4, kAny, kNever, C2_FALSE, {kPB, 3}},
        {"a GOP without B-frames", {4, 2}, {2, 0}, 0, 4, kAny, kAny, C2_FALSE, {kPB, 0}},
        {"all intra", {4, 2}, {0, 0}, 0, 4, kAny, kAny, C2_FALSE, {}, 0},
    };
    for (const auto& test : kCases) {
        SCOPED_TRACE(test.what);
        const auto target = bFrameTarget(test.preset, test.single, test.hier);
        TestComponent encoder(kHevcEncoder);
        encoder.apply<C2VideoNativeRecordingSetting::input>({test.native});
        encoder.apply<SyncInterval>({test.syncInterval});
        encoder.applyElements<Gop>({{kP, 0}, test.gop});
        // Comes last, after the settings its result depends on. A cut request still returns C2_OK,
        // so a client learns the outcome by reading it back.
        EXPECT_EQ(encoder.apply<Layering>(test.asked), C2_OK);
        EXPECT_THAT(encoder.words(Layering::kIndex), ElementsAre(test.given.layerCount, test.given.bLayerCount));
        EXPECT_THAT(encoder.words(0x4000080E), ElementsAre(test.inputDelay));
    }
}

std::string allowedBFrames(const TestComponent& encoder) {
    return std::string(encoder.words(0x9200C035).front() ? "single" : "") +
           (encoder.words(0x9200C036).front() ? "+hier" : "");
}

TEST_F(EncoderSettersTest, OtherSettingsRuleBFramesOut) {
    const auto target = bFrameTarget(4);
    const auto after = [](const C2Param& setting) {
        // A new encoder for each setting keeps one obstacle from hiding the effect of the next.
        // The setting itself is accepted; it costs the B-frames without an error.
        TestComponent encoder(kHevcEncoder);
        EXPECT_EQ(encoder.set(setting).status(), C2_OK);
        return allowedBFrames(encoder);
    };
    EXPECT_EQ(after(ProfileLevel({C2Config::PROFILE_HEVC_MAIN_10})), "single+hier");
    EXPECT_EQ(after(ProfileLevel({C2Config::PROFILE_HEVC_MAIN_STILL})), "");
    EXPECT_EQ(after(RateControl({C2Config::BITRATE_VARIABLE_SKIP_ALLOWED})), "");
    EXPECT_EQ(after(C2VideoLTRCountSetting::input({1})), "");
    EXPECT_EQ(after(C2VideoSuperFrameInfo::input({2})), "");
    EXPECT_EQ(after(FrameRate({60.9f})), "single+hier");
    EXPECT_EQ(after(FrameRate({NAN})), "single+hier");
    EXPECT_EQ(after(C2OperatingRateTuning({61})), "single");
    EXPECT_EQ(allowedBFrames(TestComponent(kHeicEncoder)), "");
}

TEST_F(EncoderSettersTest, TheLoadRulesBFramesOut) {
    // Exactly what the picture needs, to show that reaching a limit is still allowed: 1920 x 1080
    // / 256 = 8100 macroblocks, with the half row not rounded up, and 8100 x 30 = 243000 a second.
    // Each tight variant is lower by one.
    constexpr Limits kExact{1920, 8100, 243000};
    for (const Limits& tight : {Limits{.width = 1919}, Limits{.perFrame = 8099}, Limits{.perSecond = 242999}}) {
        const auto target = bFrameTarget(4, tight, kExact);
        TestComponent encoder(kAvcEncoder);
        encoder.apply<InputSize>({1920, 1080});
        EXPECT_EQ(allowedBFrames(encoder), "+hier");
    }
    // 64 macroblocks at this rate are 2^32 a second.
    const auto target = bFrameTarget(4, kExact);
    TestComponent encoder(kAvcEncoder);
    // 67108864 is 2^26, so the product would wrap to 0 in 32 bits and pass for no load. The
    // hierarchical kind has no load limit here and is lost to the high rate.
    for (float rate : {67108864.f, kInfinity}) {
        encoder.apply<C2OperatingRateTuning>({rate});
        EXPECT_EQ(allowedBFrames(encoder), "");
    }
}

TEST_F(EncoderSettersTest, TheBitrateIsDistributedOnlyByValidRatios) {
    // Ratios are cumulative: 0.25, 0.5 and 1 of 1000000 leave 250000, 250000 and 500000 for the
    // layers. Results are rounded, 1.5 to 2, and clamped to 32 bits; infinity times 0 is not a
    // number and becomes 0. The rejected rows have too few ratios, a falling, negative or NaN one,
    // or too many layers.
    const struct {
        uint32_t layers;
        std::vector<float> ratios;
        uint32_t total;
        std::vector<uint32_t> bitrates;  ///< none for no distribution
    } kCases[] = {
        {3, {0.25f, 0.5f, 1}, 1'000'000, {250'000, 250'000, 500'000}},
        {1, {0.5f}, 3, {2}},
        {1, {1e30f}, 3, {0xFFFFFFFF}},
        {1, {kInfinity}, 0, {0}},
        {3, {0.5f, 1}, 1000, {}},
        {3, {0.5f, 0.4f, 1}, 1000, {}},
        {2, {-0.1f, 1}, 1000, {}},
        {2, {0.5f, NAN}, 1000, {}},
        {7, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 1}, 1000, {}},
    };
    for (const auto& [layers, ratios, total, bitrates] : kCases) {
        SCOPED_TRACE(testing::PrintToString(ratios));
        TestComponent encoder(kAvcEncoder);
        encoder.applyElements<Layering>(ratios, {layers, 0});
        encoder.apply<Bitrate>({total});
        const auto& given = encoder.current<C2VideoTemporalLayerBitrateTuning::output>();
        EXPECT_EQ(given.distributionEnabled, bitrates.empty() ? 0u : 1u);
        EXPECT_EQ(std::vector(given.layerBitrates.begin(), given.layerBitrates.begin() + bitrates.size()), bitrates);
    }
}

TEST_F(EncoderSettersTest, TheRateControlModeDecidesWhichToolsWork) {
    const struct {
        uint32_t mode;
        uint32_t slices, intraRefresh, regions, blockMap, fixedQp;
    } kCases[] = {
        {0, 40, 1, 1, 0, 0}, {1, 40, 1, 1, 0, 0}, {2, 40, 0, 1, 1, 0},
        {3, 40, 0, 1, 1, 0}, {7, 0, 0, 0, 0, 0},  {0x7F000000, 40, 0, 0, 0, 1},
    };
    for (const auto& test : kCases) {
        SCOPED_TRACE(test.mode);
        TestComponent encoder(kAvcEncoder);
        encoder.apply<C2VideoSliceSizeMBModeTuning::output>({40, 1});
        encoder.apply<C2StreamIntraRefreshTuning::output>({.period = 30});
        encoder.apply<C2VideoROIMbmapInfo::input>({16});
        // Set after the tools, so the change of mode has to bring settings that are already stored
        // up to date.
        encoder.apply<RateControl>({C2Config::bitrate_mode_t{test.mode}});
        EXPECT_EQ(encoder.words(0x5200800A).front(), test.slices);
        EXPECT_EQ(encoder.words(0x5200200A).front(), test.intraRefresh);
        EXPECT_EQ(encoder.words(0xC200800B).at(98), test.regions);
        EXPECT_EQ(encoder.words(0xC2018010).back(), test.blockMap);
        EXPECT_EQ(encoder.words(0x5200800C).back(), test.fixedQp);
    }
}

TEST_F(EncoderSettersTest, IntraRefreshNeedsAPeriodOfAtLeastOneFrame) {
    using IntraRefresh = C2StreamIntraRefreshTuning::output;
    TestComponent encoder(kAvcEncoder);
    // Intra refresh is off in modes such as 2 and 3, as the table above shows, so a mode that
    // permits it is needed for the period to decide.
    encoder.apply<RateControl>({C2Config::bitrate_mode_t{RC_MODE_CBR_VFR}});
    for (const auto& [period, mode] : {std::pair(1.f, 1u), {0.5f, 0u}, {NAN, 0u}, {-1.f, 0u}, {kInfinity, 1u}}) {
        // A period below one turns the mode off but still returns C2_OK and stays stored as given.
        // An infinite period counts as valid.
        EXPECT_EQ(encoder.apply<IntraRefresh>({.mode = C2Config::INTRA_REFRESH_ARBITRARY, .period = period}), C2_OK);
        EXPECT_EQ(encoder.current<IntraRefresh>().mode, mode) << period;
        const float kept = encoder.current<IntraRefresh>().period;
        // NaN is unequal to itself, so a kept NaN needs its own test.
        EXPECT_TRUE(kept == period || (std::isnan(kept) && std::isnan(period))) << period;
    }
    EXPECT_TRUE(mLog.contains("W StandardCaps: IntraRefresh disabled: period=0.500000"));
}

TEST_F(EncoderSettersTest, TheVendorsModeOverridesTheStandardOne) {
    TestComponent encoder(kAvcEncoder);
    // The client asks for BITRATE_CONST, which is 1, after the vendor's mode is set, yet vendor
    // modes 0 and 3 still give 0x7F000000 and 2. With 0x7FFFFFFF the result is the client's own
    // choice.
    for (const auto& [vendorMode, mode] : {std::pair(0, 0x7F000000), {3, 2}, {5, 1}, {0x7FFFFFFF, 1}}) {
        encoder.apply<C2VideoBitRateModeExtTuning::output>({vendorMode});
        encoder.apply<RateControl>({C2Config::BITRATE_CONST});
        EXPECT_THAT(encoder.words(RateControl::kIndex), ElementsAre(mode));
    }
}

TEST_F(EncoderSettersTest, RegionsCarryThePictureSizeAndGiveWayToEachObstacle) {
    const auto after = [](const C2Param& setting) {
        TestComponent encoder(kHevcEncoder);
        encoder.set(setting);
        return encoder.current<C2VideoROIRegionInfo::input>().fields();
    };
    const auto regions = after(InputSize({1280, 720}));
    EXPECT_EQ(std::tuple(regions.enable, regions.inputWidth, regions.inputHeight, regions.offsetBits),
              std::tuple(1, 1280u, 720u, 5));
    EXPECT_EQ(after(Rotation({180})).enable, 1);
    EXPECT_EQ(after(Rotation({270})).enable, 0);
    EXPECT_EQ(after(C2VideoDownScalarSetting::output({1280, 0xFFFFFFFF})).enable, 0);
    EXPECT_EQ(after(ProfileLevel({C2Config::PROFILE_HEVC_MAIN_10})).enable, 0);
    EXPECT_TRUE(mLog.contains("W VendorCaps: ROIMbmapInfoSetter: ROI-EXT can't enable with rotation 270 degree"));
}

TEST_F(EncoderSettersTest, MirroringWithRotationNeedsTheHardwareForIt) {
    using Mirror = C2VideoMirrorTuning::input;
    TestComponent encoder(kAvcEncoder);
    EXPECT_EQ(encoder.apply<Mirror>({Kv2MirrorBoth}), C2_OK);
    EXPECT_EQ(encoder.words(0x4200081C).front(), 0x10410301u);
    encoder.apply<Rotation>({90});
    // The value that passed before the rotation is now refused, and the stored mirroring is
    // cleared rather than left as it was.
    EXPECT_EQ(encoder.apply<Mirror>({Kv2MirrorBoth}), C2_BAD_VALUE);
    EXPECT_THAT(encoder.words(Mirror::kIndex), ElementsAre(0));
    // Changed while the encoder exists. Its next call succeeds, so the setter reads the target at
    // each call and not once at construction.
    const ScopedTargetSpec target(R"({"features": {"private_enc_vpss_flip": true}})");
    EXPECT_EQ(encoder.apply<Mirror>({Kv2MirrorBoth}), C2_OK);
}

TEST_F(EncoderSettersTest, TheProfileLimitsEntropyCodingAndHdr) {
    TestComponent avc(kAvcEncoder);
    avc.apply<C2VideoEntropyModeSetting::output>({EntropyMode{7}});
    EXPECT_THAT(avc.words(0x9200C025), ElementsAre(1));
    // Only the profile is set, yet the stored mode drops to 0, as the baseline profiles of H.264
    // have no CABAC. A profile change therefore has to re-evaluate the settings that hang on it.
    avc.apply<ProfileLevel>({C2Config::PROFILE_AVC_CONSTRAINED_BASELINE});
    EXPECT_THAT(avc.words(0x9200C025), ElementsAre(0));

    TestComponent hevc(kHevcEncoder);
    hevc.apply<ProfileLevel>({C2Config::PROFILE_HEVC_MAIN_10});
    hevc.apply<C2StreamHdrFormatInfo::output>({KV2Config_compat::HDR10});
    EXPECT_THAT(hevc.words(0xD2001814), ElementsAre(3));
    // Falls back from 3 to 1 without another HDR request, since an 8-bit profile cannot carry
    // HDR10.
    hevc.apply<ProfileLevel>({C2Config::PROFILE_HEVC_MAIN});
    EXPECT_THAT(hevc.words(0xD2001814), ElementsAre(1));
}

TEST_F(EncoderSettersTest, TheChromaOffsetIsTheClientsOrElseTheTargets) {
    const ScopedTargetSpec target(R"({"presets": {"enc_chroma_qp_offset_10_bit": 2}})");
    TestComponent encoder(kHevcEncoder);
    // The target's offset is not taken up until a pixel format is set.
    EXPECT_EQ(encoder.words(0x9200C00A).back(), 0x7FFFFFFFu);
    for (uint32_t format : {0x36, 0x22}) {
        encoder.apply<C2StreamPixelFormatInfo::input>({format});
        EXPECT_EQ(encoder.words(0x9200C00A).back(), 2u);
    }
    encoder.apply<C2VideoChromaQPOffsetSetting::output>({-3});
    EXPECT_EQ(encoder.words(0x9200C00A).back(), -3u);
}

TEST_F(EncoderSettersTest, TheDynamicFrameRateIsLimitedByThePixelRate) {
    // The rate is 16.16 fixed point: (121 << 16) - 1 is just below 121 and still passes at
    // 3840x2160. Small pictures stop at 960, however low their pixel rate. 8192 x 8192 x 64 is
    // 2^32 and would wrap to 0 in 32 bits.
    const struct {
        C2PictureSizeStruct size;
        int32_t rate;
        c2_status_t status;
    } kCases[] = {
        {{3840, 2160}, (121 << 16) - 1, C2_OK}, {{3840, 2160}, 121 << 16, C2_BAD_STATE}, {{128, 128}, 960 << 16, C2_OK},
        {{128, 128}, 961 << 16, C2_BAD_STATE},  {{8192, 8192}, 64 << 16, C2_BAD_STATE},  {{128, 128}, -1, C2_BAD_STATE},
    };
    TestComponent encoder(kAvcEncoder);
    for (const auto& [size, rate, status] : kCases) {
        encoder.apply<InputSize>(size);
        EXPECT_EQ(encoder.apply<C2VideoDynamicFrameRateTuning::output>({rate}), status) << rate;
    }
}

TEST_F(EncoderSettersTest, OnlyACriticalSessionReservesTime) {
    TestComponent encoder(kAvcEncoder);
    for (const auto& [critical, duration] : {std::pair(C2_FALSE, 0), {C2_TRUE, 500}}) {
        encoder.apply<C2VideoCriticalPrioritySetting>({critical});
        // Accepted in both cases, but without the critical flag the stored duration is 0, so the
        // flag has to be set first.
        EXPECT_EQ(encoder.apply<C2VideoReserveDurationSetting>({500}), C2_OK);
        EXPECT_THAT(encoder.words(0xA000C04B), ElementsAre(duration));
    }
}

TEST_F(EncoderSettersTest, TheShippedTargetLacksNoPresetAndAllowsBFrames) {
    const ScopedTargetSpec target(readFile(SHIPPED_TARGET));
    // Built just for what its construction logs, which the last check reads.
    const TestComponent decoder(kHevcDecoder.with(kVariantLowLatency));
    TestComponent encoder(kHevcEncoder);
    encoder.apply<InputSize>({3840, 2160});
    EXPECT_THAT(encoder.words(Layering::kIndex), ElementsAre(0, 0));
    // All three B layers survive at 3840x2160, so the shipped limits leave hierarchical B-frames
    // to pictures of this size.
    encoder.apply<Layering>({6, 3});
    EXPECT_THAT(encoder.words(Layering::kIndex), ElementsAre(6, 3));
    // Without its first letter, the text matches both "Failed to" and "failed to".
    EXPECT_FALSE(mLog.contains("ailed to"));
}

}  // namespace
}  // namespace kv2::test
