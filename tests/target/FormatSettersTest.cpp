// The setters of sizes, pixel formats and profiles, and those that only decoders have.

#include "KV2Utils.h"
#include "TestComponent.h"

namespace kv2::test {
namespace {

using testing::ElementsAre;

using BaseInputType = C2VideoBaseMediaTypeSetting::input;
using InputFormat = C2StreamPixelFormatInfo::input;
using InputSize = C2StreamPictureSizeInfo::input;
using Mirror = C2VideoMirrorTuning::input;
using MaxSize = C2StreamMaxPictureSizeTuning::output;
using OutputFormat = C2StreamPixelFormatInfo::output;
using OutputSize = C2StreamPictureSizeInfo::output;
using ProfileLevel = C2StreamProfileLevelInfo::output;

using FormatSettersTest = CapsTest;

// Each dimension is judged on its own: a refused height is reported and keeps its old value, while
// the width of the same request is taken. Hence 1280 x 8193 after 1921 x 1 reads back as 1280 x 1.
TEST_F(FormatSettersTest, ARefusedDimensionKeepsItsPreviousValue) {
    TestComponent decoder(kAvcDecoder);
    EXPECT_EQ(decoder.apply<OutputSize>({1921, 1}), C2_OK);
    // The last two heights lie so near the top of 32 bits that rounding them up to a multiple of
    // 16 would wrap: 0xFFFFFFF1 + 15 is 2^32, which is 0 in a uint32_t.
    for (uint32_t height : {0u, 8193u, 0xFFFFFFF1u, 0xFFFFFFFFu}) {
        const C2R result = decoder.set(OutputSize({1280, height}));
        EXPECT_EQ(result.status(), C2_BAD_VALUE);
        ASSERT_EQ(result.badFields().size(), 1u);
        // Offsets count from the start of the parameter, header included. The width stands at 8
        // and the height at 12.
        EXPECT_EQ(result.badFields().front().offset, 12u);
        EXPECT_THAT(decoder.words(OutputSize::kIndex), ElementsAre(1280, 1));
    }
}

TEST_F(FormatSettersTest, ASizeThatWouldWrapToZeroIsRefusedEvenIfZeroIsSupported) {
    // The hook has to be in place before the component is built, so that its driver gets the
    // altered answer whenever it asks for the frame sizes.
    emulator::setHooks({.after = [](unsigned long request, void* argument) {
        if (request == VIDIOC_ENUM_FRAMESIZES) static_cast<v4l2_frmsizeenum*>(argument)->stepwise.min_width = 0;
    }});
    // Rounded up to 16, the width 0xFFFFFFF1 becomes 0, which a minimum of 0 would let through.
    // The refusal therefore has to come from the value as asked, not from the rounded one.
    EXPECT_EQ(TestComponent(kAvcDecoder).apply<InputSize>({0xFFFFFFF1, 480}), C2_BAD_VALUE);
}

TEST_F(FormatSettersTest, TheDownscalerDecidesAnEncodersOutputSize) {
    TestComponent encoder(kAvcEncoder);
    // A scaler size with an unusable height must not be used by halves: its good width of 1280
    // does not reach the output size either.
    encoder.apply<C2VideoDownScalarSetting::output>({1280, 0xFFFFFFFF});
    EXPECT_THAT(encoder.words(OutputSize::kIndex), ElementsAre(640, 480));
    encoder.apply<C2VideoDownScalarSetting::output>({1280, 720});
    // The client's own size is answered with C2_OK yet not stored. The scaler's 1280 x 720 wins,
    // so the status alone does not tell which size is in force.
    EXPECT_EQ(encoder.apply<OutputSize>({1920, 1080}), C2_OK);
    EXPECT_THAT(encoder.words(OutputSize::kIndex), ElementsAre(1280, 720));
}

TEST_F(FormatSettersTest, TheMaximumSizeCoversTheOutputOrFollowsItForHeif) {
    TestComponent decoder(kHevcDecoder);
    // A maximum of 479 lines is too low for the current output size. C2_BAD_STATE reports that
    // conflict between two parameters, but the value is stored all the same, unlike one that the
    // device itself can't take.
    EXPECT_EQ(decoder.apply<MaxSize>({640, 479}), C2_BAD_STATE);
    EXPECT_THAT(decoder.words(MaxSize::kIndex), ElementsAre(640, 479));
    // In HEIF mode the maximum is derived from the output size. It becomes 512 x 512 here without
    // being set, replacing the 640 x 479 from before.
    decoder.apply<C2VideoHeifModeSetting::input>({C2_TRUE});
    decoder.apply<OutputSize>({512, 512});
    EXPECT_THAT(decoder.words(MaxSize::kIndex), ElementsAre(512, 512));
}

TEST_F(FormatSettersTest, TheMaximumSizeIsHeldToTheDevicesRange) {
    // All rows run on one decoder, so their order matters: a refused dimension falls back to what
    // the row before it left. 8194 x 1080 gives 8191 x 1080 because 8191 was stored last, and 640
    // x 0 then changes only the width.
    const struct {
        C2PictureSizeStruct requested;
        // Offsets of the refused fields in the order in which they are reported, 8 for the width
        // and 12 for the height. Empty where the whole size is taken.
        std::vector<uint32_t> refusedOffsets;
        C2PictureSizeStruct stored;
    } kCases[] = {
        {{8192, 16}, {}, {8192, 16}},      {{8191, 1080}, {}, {8191, 1080}},
        {{8194, 1080}, {8}, {8191, 1080}}, {{0xFFFFFFFF, 0xFFFFFFFF}, {8, 12}, {8191, 1080}},
        {{640, 0}, {12}, {640, 1080}},
    };
    TestComponent decoder(kHevcDecoder);
    // With an output this small, even the 8192 x 16 row covers it, so what is refused below is
    // refused for the device's range alone.
    decoder.apply<OutputSize>({16, 16});
    decoder.apply<MaxSize>({8192, 1080});
    for (const auto& [requested, refusedOffsets, stored] : kCases) {
        const C2R result = decoder.set(MaxSize(requested));
        std::vector<uint32_t> refused;
        for (const C2ParamField& field : result.badFields()) refused.push_back(field.offset);
        EXPECT_EQ(refused, refusedOffsets) << requested.width << "x" << requested.height;
        EXPECT_THAT(decoder.words(MaxSize::kIndex), ElementsAre(stored.width, stored.height));
    }
}

TEST_F(FormatSettersTest, TheDefaultMaximumSizeLiesWithinTheDevicesRange) {
    emulator::setHooks({.after = [](unsigned long request, void* argument) {
        // Lowers the device's limit beneath the usual default height of 4320, so that the default
        // itself has to give way.
        if (request == VIDIOC_ENUM_FRAMESIZES) static_cast<v4l2_frmsizeenum*>(argument)->stepwise.max_height = 4096;
    }});
    const TestComponent decoder(kAvcDecoder);
    EXPECT_EQ(decoder.supported(MaxSize::kIndex), "8:16..8192/2 12:16..4096/2");
    // Nothing has been set, so this is the default: 8192 x 4320 with the height brought down to
    // the device's 4096.
    EXPECT_THAT(decoder.words(MaxSize::kIndex), ElementsAre(8192, 4096));
}

TEST_F(FormatSettersTest, TheInputBufferSizeFollowsTheSizes) {
    // Some results can be checked by hand. 4096 x 2160 x 3/2 is 13271040 for AVC, and HEVC gets
    // 5/4 of that, 16588800. The 640 x 480 row gives 1920 x 1088 x 3/2 = 3133440, far more than
    // its own size would need.
    const struct {
        Identity identity;
        C2PictureSizeStruct output;
        C2PictureSizeStruct max;
        int disableHdr;
        // In bytes. The two secure rows are an eighth of 7680 x 4320 x 3/2, the second with 5/4 on
        // top, rounded up to whole blocks of 4096: 6220800 becomes 6221824 and 7776000 becomes
        // 7778304.
        uint32_t expected;
    } kCases[] = {
        {kAvcDecoder, {1920, 1088}, {4096, 2160}, 0, 13271040},
        {kHevcDecoder, {1920, 1088}, {4096, 2160}, 0, 16588800},
        {kAvcDecoder, {640, 480}, {640, 480}, 0, 3133440},
        {kAvcDecoder, {640, 480}, {8192, 4320}, 0, 7077888},
        {kVp9Decoder, {640, 480}, {8192, 4320}, 1, 14155776},
        {kHevcDecoder.with(kSecureDecoder), {7680, 4320}, {7680, 4320}, 1, 6221824},
        {kHevcDecoder.with(kSecureDecoder), {7680, 4320}, {7680, 4320}, 0, 7778304},
        // Refused maximums, which leave the default of 8192 x 4320.
        {kAvcDecoder, {640, 480}, {65536, 65536}, 0, 7077888},
        {kHevcDecoder, {7680, 4320}, {0xFFFFFFFF, 0xFFFFFFFF}, 0, 16588800},
        {kAvcDecoder, {7680, 4320}, {0, 0}, 0, 13271040},
    };
    for (const auto& [identity, output, max, disableHdr, expected] : kCases) {
        // Made before the decoder and kept for the whole pass, so the preset holds both while the
        // helpers are built and while the setters run.
        const ScopedTargetSpec target(formatText(R"({"presets": {"zdrv_disable_hdr": %d}})", disableHdr));
        TestComponent decoder(identity);
        // The output goes first because the maximum is checked against it. The other way round, a
        // maximum would meet the default output size instead of the row's.
        decoder.apply<OutputSize>(output);
        decoder.apply<MaxSize>(max);
        EXPECT_THAT(decoder.words(0xC200081E), ElementsAre(expected));
    }
}

TEST_F(FormatSettersTest, TilesCoverTheInputAndAreAlways512) {
    TestComponent encoder(kHeicEncoder);
    encoder.apply<InputSize>({1920, 1080});
    // 1920 / 512 is 3.75 and 1080 / 512 about 2.1. Both are rounded up, which gives 4 columns and
    // 3 rows, so the last tiles reach beyond the picture.
    EXPECT_THAT(encoder.words(0xD2002800), ElementsAre(512, 512, 4, 3, 0));
    // The client can't choose the layout: a request for other tiles fails and leaves the derived
    // grid as it was, including the counts of 9 that came with it.
    EXPECT_EQ(encoder.apply<C2StreamTileLayoutInfo::output>({{256, 512}, 9, 9}), C2_BAD_VALUE);
    EXPECT_THAT(encoder.words(0xD2002800), ElementsAre(512, 512, 4, 3, 0));
}

TEST_F(FormatSettersTest, TenBitInputNeedsMain10OrConversion) {
    TestComponent hevc(kHevcEncoder);
    // The same format is asked for twice. C2_BAD_STATE rather than C2_BAD_VALUE shows that the
    // value itself is known and that only another parameter stands in its way.
    EXPECT_EQ(hevc.apply<InputFormat>({0x36}), C2_BAD_STATE);
    hevc.apply<ProfileLevel>({C2Config::PROFILE_HEVC_MAIN_10});
    EXPECT_EQ(hevc.apply<InputFormat>({0x36}), C2_OK);

    TestComponent avc(kAvcEncoder);
    EXPECT_EQ(avc.apply<InputFormat>({0x7FA30C09}), C2_BAD_STATE);
    // AVC gets no matching profile here, so enabling the conversion is what lifts the refusal. The
    // profile stays untouched.
    avc.apply<C2VideoColorSpaceConversionTuning::input>({CSC_ENABLE_ALL});
    EXPECT_EQ(avc.apply<InputFormat>({0x7FA30C09}), C2_OK);
}

TEST_F(FormatSettersTest, GenericOutputFormatsAreResolvedAndEndTheLinearRequest) {
    TestComponent decoder(kAvcDecoder);
    decoder.apply<C2VideoLinearPixelFormatSetting::output>({2});
    EXPECT_THAT(decoder.words(0x9200C028), ElementsAre(2));
    // Both generic values end in the same concrete format. The first pass already ends the linear
    // request of 2, and the second must not bring it back.
    for (uint32_t generic : {0x23, 0x22}) {
        decoder.apply<OutputFormat>({generic});
        EXPECT_THAT(decoder.words(OutputFormat::kIndex), ElementsAre(0x7FA30C04));
    }
    EXPECT_THAT(decoder.words(0x9200C028), ElementsAre(0));
    // This setting shows up in the same parameter as the linear request, so that one reads 3
    // although no linear format was asked for.
    decoder.apply<C2VideoForceNonPKCMSetting::output>({3});
    EXPECT_THAT(decoder.words(0x9200C028), ElementsAre(3));

    // Declared after the first decoder, so it bears only on the second one. That component is
    // never set, hence both values read from it are defaults.
    const ScopedTargetSpec target(R"({"features": {"platform_disable_gpu": true}})");
    const TestComponent withoutGpu(kAvcDecoder);
    EXPECT_THAT(withoutGpu.words(OutputFormat::kIndex), ElementsAre(0x32315659));
    EXPECT_THAT(withoutGpu.words(0x9200C028), ElementsAre(1));
}

// The expected words differ bit by bit. A Main 10 profile, still or not, adds 0x40000000. HEVC and
// AVC carry 0x10000000, which a linear format takes away, while HEIC has 0x08000000 in its place.
// A linear value of 0x7FFFFFFF does not count as linear, since the bit stays.
TEST_F(FormatSettersTest, InputUsageFollowsProfileAndLinearFormat) {
    const struct {
        Identity identity;
        C2Config::profile_t profile;
        int32_t linear;
        uint32_t lowWord;
    } kCases[] = {
        {kHeicEncoder, C2Config::PROFILE_HEVC_MAIN, 0, 0x08410300},
        {kHeicEncoder, C2Config::PROFILE_HEVC_MAIN_10_STILL, 0, 0x48410300},
        {kHevcEncoder, C2Config::PROFILE_HEVC_MAIN_10, 0, 0x50410300},
        {kHevcEncoder, C2Config::PROFILE_HEVC_MAIN_10, 5, 0x40410300},
        {kAvcEncoder, C2Config::PROFILE_AVC_HIGH, 0x7FFFFFFF, 0x10410300},
        {kAvcEncoder, C2Config::PROFILE_AVC_HIGH, 1, 0x00410300},
    };
    for (const auto& [identity, profile, linear, lowWord] : kCases) {
        TestComponent encoder(identity);
        // Profile and linear format come before the usage because the usage is computed from them.
        encoder.apply<ProfileLevel>({profile});
        encoder.apply<C2VideoEncLinearColorFormatSetting::input>({linear});
        // Asking for 0 means that every bit read back was added by the setter and none by the
        // client.
        encoder.apply<C2StreamUsageTuning::input>({0});
        EXPECT_THAT(encoder.words(0x4200081C), ElementsAre(lowWord, 0x00100000));
    }
}

// The usage itself is never set here. It has to be worked out afresh whenever a parameter that it
// depends on changes, and bits from an earlier state must not linger.
TEST_F(FormatSettersTest, InputUsageForgetsWhatNoLongerHolds) {
    using Linear = C2VideoEncLinearColorFormatSetting::input;
    const struct Step {
        const char* text;
        std::function<void(TestComponent&)> apply;
        // Low word expected after the step, given the steps before it. It is not a property of the
        // step alone: the linear step expects 0x00410300 because Main has already taken 0x40000000
        // away, and directly after Main 10 it would be 0x40410300.
        uint32_t lowWord;
    } kMain10{"Main 10", [](TestComponent& encoder) { encoder.apply<ProfileLevel>({C2Config::PROFILE_HEVC_MAIN_10}); },
              0x50410300},
        kMain{"Main", [](TestComponent& encoder) { encoder.apply<ProfileLevel>({C2Config::PROFILE_HEVC_MAIN}); },
              0x10410300},
        kLinear{"linear", [](TestComponent& encoder) { encoder.apply<Linear>({5}); }, 0x00410300},
        kNotLinear{"not linear", [](TestComponent& encoder) { encoder.apply<Linear>({0}); }, 0x10410300},
        kMirrored{"mirrored", [](TestComponent& encoder) { encoder.apply<Mirror>({Kv2MirrorHorizontal}); }, 0x10410301},
        kUnmirrored{"unmirrored", [](TestComponent& encoder) { encoder.apply<Mirror>({Kv2MirrorNone}); }, 0x10410300},
        kStill10{"Main 10 Still",
                 [](TestComponent& encoder) { encoder.apply<ProfileLevel>({C2Config::PROFILE_HEVC_MAIN_10_STILL}); },
                 0x48410300},
        kStill{"Main Still",
               [](TestComponent& encoder) { encoder.apply<ProfileLevel>({C2Config::PROFILE_HEVC_MAIN_STILL}); },
               0x08410300};
    const struct {
        Identity identity;
        // Run in this order on one encoder, so a step inserted or moved can change what the later
        // ones must expect.
        std::vector<Step> steps;
    } kCases[] = {
        {kHevcEncoder, {kNotLinear, kMain10, kMain, kLinear, kNotLinear, kMirrored, kUnmirrored}},
        {kHeicEncoder, {kStill10, kStill}},
    };
    for (const auto& [identity, steps] : kCases) {
        TestComponent encoder(identity);
        for (const Step& step : steps) {
            step.apply(encoder);
            EXPECT_THAT(encoder.words(0x4200081C), ElementsAre(step.lowWord, 0x00100000))
                << identity.codedMediaType << ", " << step.text;
        }
    }
}

TEST_F(FormatSettersTest, ARefusedProfileKeepsThePreviousOneButTakesTheLevel) {
    TestComponent encoder(kAvcEncoder);
    // Profile and level are judged apart. The HEVC profile is refused for an AVC encoder, while
    // 0x500B in the result is the requested LEVEL_AVC_4.
    EXPECT_EQ(encoder.apply<ProfileLevel>({C2Config::PROFILE_HEVC_MAIN, C2Config::LEVEL_AVC_4}), C2_BAD_VALUE);
    EXPECT_THAT(encoder.words(ProfileLevel::kIndex), ElementsAre(0x5004, 0x500B));
    // This parameter repeats the pair and must show the corrected profile, not the refused one.
    EXPECT_THAT(encoder.words(0xD200C04D), ElementsAre(0x5004, 0x500B));
}

TEST_F(FormatSettersTest, DolbyVisionProfilesNameTheirBaseCodec) {
    TestComponent decoder(kDolbyDecoder);
    // Reads the current value at each call, since the profile changes in between. The elements
    // need not end in a zero, as with 'x', 'y' below.
    const auto baseType = [&] { return boundedText(decoder.current<BaseInputType>().elements()); };
    decoder.apply<C2StreamProfileLevelInfo::input>({C2Config::PROFILE_DV_HE_08, C2Config::LEVEL_DV_MAIN_4});
    EXPECT_EQ(baseType(), "video/hevc");
    // The base codec's profile is derived along with its type. The level is not carried over: it
    // reads 0 although LEVEL_DV_MAIN_4 was given.
    EXPECT_THAT(decoder.words(0xC200C04D), ElementsAre(0x6001, 0));
    decoder.apply<C2StreamProfileLevelInfo::input>({C2Config::PROFILE_DV_AV_09});
    EXPECT_EQ(baseType(), "video/avc");

    decoder.apply<C2StreamProfileLevelInfo::input>({C2Config::PROFILE_DV_HE_07});
    // Under this profile a type from the client is stored as it is, but C2_BAD_STATE tells the
    // caller that it doesn't fit.
    EXPECT_EQ(decoder.applyElements<BaseInputType>({'x', 'y'}), C2_BAD_STATE);
    EXPECT_EQ(baseType(), "xy");
}

TEST_F(FormatSettersTest, TheBaseMediaTypeIsCutToTheRoomThatItIsGiven) {
    // The line looked for below is a debug message, so debug output has to be on before the setter
    // runs.
    const ScopedMask verbose(gC2LogLevel, kLogDebug | kLogVerbose);
    TestComponent decoder(kAvcDecoder);
    EXPECT_EQ(decoder.applyElements<BaseInputType>({'x', 'x', 'x', 'x'}), C2_OK);
    // The client's elements supply only the room, not the text. In four of them go three letters
    // and the closing zero.
    EXPECT_THAT(decoder.current<BaseInputType>().elements(), ElementsAre('v', 'i', 'd', '\0'));
    EXPECT_TRUE(mLog.contains("D DVCaps: BaseMediaTypeDecInputSetter vid"));
    // With no room there is not even space for the closing zero, so the list must stay empty.
    EXPECT_EQ(decoder.applyElements<BaseInputType>({}), C2_OK);
    EXPECT_TRUE(decoder.current<BaseInputType>().elements().empty());
}

TEST_F(FormatSettersTest, ABaseMediaTypeDerivedAgainIsNotCutToTheRoomOfAnEarlierOne) {
    TestComponent decoder(kDolbyDecoder);
    decoder.apply<C2StreamProfileLevelInfo::input>({C2Config::PROFILE_DV_HE_07});
    ASSERT_EQ(decoder.applyElements<BaseInputType>({'x', 'y'}), C2_BAD_STATE);
    // The type stored before has two elements. The derived one must bring its own length, or it
    // would end as a stump of "video/hevc".
    decoder.apply<C2StreamProfileLevelInfo::input>({C2Config::PROFILE_DV_HE_08});
    EXPECT_EQ(boundedText(decoder.current<BaseInputType>().elements()), "video/hevc");

    // What reads the encoder's base type sees the whole of it.
    TestComponent encoder(kHevcEncoder);
    ASSERT_EQ(encoder.applyElements<C2VideoBaseMediaTypeSetting::output>({'x', 'y'}), C2_OK);
    encoder.apply<ProfileLevel>({C2Config::PROFILE_HEVC_MAIN_10});
    EXPECT_EQ(boundedText(encoder.current<C2VideoBaseMediaTypeSetting::output>().elements()), "video/hevc");
    // The ten-bit bit of the usage depends on the base type as well as the profile. A type cut to
    // two elements would not be recognised and the bit would be missing.
    EXPECT_EQ(encoder.words(0x4200081C).at(0) & 0x40000000, 0x40000000u);
}

// 1080 lines fill 67.5 macroblocks of 16, so the rounded height is 1088 and exceeds the limit of
// 1080. The limit applies to the size as asked: 1080 passes and 1081 does not.
TEST_F(FormatSettersTest, ASizeWithinTheDevicesRangeIsTakenThoughItsLastMacroblockReachesBeyond) {
    emulator::setHooks({.after = [](unsigned long request, void* argument) {
        if (request == VIDIOC_ENUM_FRAMESIZES) static_cast<v4l2_frmsizeenum*>(argument)->stepwise.max_height = 1080;
    }});
    TestComponent decoder(kAvcDecoder);
    TestComponent encoder(kAvcEncoder);
    const struct {
        // A reference, so the rows of one component act on the same state. When the decoder's
        // maximum is set, its output is already 1920 x 1080, which the maximum just covers.
        TestComponent& component;
        uint32_t index;
    } kCases[] = {{decoder, InputSize::kIndex},
                  {decoder, OutputSize::kIndex},
                  {decoder, MaxSize::kIndex},
                  {encoder, InputSize::kIndex},
                  {encoder, OutputSize::kIndex}};
    for (const auto& [component, index] : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << index);
        // The index is known only at run time, so the typed apply() can't be used. The parameter
        // is put together from the index and the bytes of its two fields.
        const auto size = [index](uint32_t width, uint32_t height) {
            const C2PictureSizeStruct fields{width, height};
            return C2Param::Make(C2Param::Index(index), {reinterpret_cast<const uint8_t*>(&fields), sizeof(fields)});
        };
        EXPECT_EQ(component.set(*size(1920, 1080)).status(), C2_OK);
        EXPECT_THAT(component.words(index), ElementsAre(1920, 1080));
        EXPECT_EQ(component.set(*size(1920, 1081)).status(), C2_BAD_VALUE);
        EXPECT_THAT(component.words(index), ElementsAre(1920, 1080));
    }
}

TEST_F(FormatSettersTest, TheRenderRateIsAMultipleOf30WithinTheTargetsLimit) {
    using RenderRate = C2VideoRenderFrameRateInfo::output;
    const ScopedTargetSpec target(R"({"presets": {"private_max_supported_render_rate": 120}})");
    TestComponent decoder(kAvcDecoder);
    // The first pair spells out its type, from which the type of the braced ones follows. 24 and
    // 31 are rounded up to 30 and 60, 150 is cut to the limit of 120, and zero or less gives the
    // limit itself.
    for (const auto& [asked, given] : {std::pair(24.f, 30.f), {31, 60}, {90, 90}, {150, 120}, {0, 120}, {-5, 120}}) {
        decoder.apply<RenderRate>({asked});
        EXPECT_EQ(decoder.current<RenderRate>().value, given);
    }
}

TEST_F(FormatSettersTest, ASecureDecoderDoesNotReorderTimestamps) {
    for (const auto& [flags, reorders] : {std::pair(0u, 1u), {kSecureDecoder, 0u}}) {
        TestComponent decoder(kAvcDecoder.with(flags));
        // The request succeeds even where it has no effect, so the refusal is visible only in the
        // stored value.
        EXPECT_EQ(decoder.apply<C2VideoTimestampReorderSetting::output>({C2_TRUE}), C2_OK);
        EXPECT_THAT(decoder.words(0x9200C037), ElementsAre(reorders));
    }
}

TEST_F(FormatSettersTest, EarlyNotificationNeedsDecodeOrderAndFencesAndSetsTheLineCount) {
    using EarlyNotify = C2VideoEarlyNotifySetting::input;
    TestComponent decoder(kAvcDecoder.with(kVariantLowLatency));
    decoder.apply<InputSize>({1920, 1080});
    decoder.apply<C2VideoPictureOrderTuning::output>({1});
    // Decode order is already on, so the refusal here is due to the missing fences alone.
    EXPECT_EQ(decoder.apply<EarlyNotify>({0}), C2_BAD_STATE);
    decoder.apply<C2VideoOutputSwFenceEnableInfo::output>({C2_TRUE});
    // The lines are the height divided by the count and rounded up to the alignment: 1080 / 4 =
    // 270 gives 512 with 256, and 1080 / 2 = 540 gives 544 with 16. A count of 1 works like 2.
    // Alignments of 0 and -16 work like 256, hence 768 and 512.
    for (const auto& [alignment, count, lines] :
         {std::tuple(256, 4, 512), {16, 2, 544}, {16, 1, 544}, {0, 2, 768}, {-16, 4, 512}}) {
        // The decoder is older than this preset, so the setter has to read the alignment each time
        // it runs. A value remembered from construction would fail from the first row on.
        const ScopedTargetSpec target(
            formatText(R"({"presets": {"private_early_notify_alignment_size": %d}})", alignment));
        EXPECT_EQ(decoder.apply<EarlyNotify>({count}), C2_OK);
        EXPECT_THAT(decoder.words(0xC200C052), ElementsAre(lines));
    }
}

}  // namespace
}  // namespace kv2::test
