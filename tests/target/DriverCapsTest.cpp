// What the driver answers, and what the helpers make of it.
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <vector>

#include "TestComponent.h"

namespace kv2::test {
namespace {

using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::IsSupersetOf;
using testing::Not;

/// Has the device report another range for one control.
void overrideControl(uint32_t id, int32_t min, int32_t max, int32_t step, int32_t defaultValue) {
    // Captured by value, because the hook runs on later ioctls when these parameters are gone. The
    // answer is replaced as a whole, so fields not named below, such as flags and name, become
    // zero.
    emulator::setHooks({.after = [=](unsigned long request, void* argument) {
        auto* control = static_cast<v4l2_queryctrl*>(argument);
        if (request != VIDIOC_QUERYCTRL || control->id != id) return;
        *control = {.id = id, .minimum = min, .maximum = max, .step = step, .default_value = defaultValue};
    }});
}

/// No device lists more; one that claims to is asked only so far.
constexpr size_t kLongestWalk = 256;

/// Has the device claim for those menu controls every index up to the largest there is, and perhaps grant each one.
void claimEndlessMenus(std::vector<uint32_t> ids, bool grantEveryItem) {
    const auto isClaimed = [ids](uint32_t id) { return std::ranges::find(ids, id) != ids.end(); };
    emulator::setHooks({
        .answer = [=](unsigned long request, void* argument) -> std::optional<int> {
            if (request != VIDIOC_QUERYMENU || !grantEveryItem) return std::nullopt;
            if (!isClaimed(static_cast<v4l2_querymenu*>(argument)->id)) return std::nullopt;
            return 0;
        },
        .after =
            [=](unsigned long request, void* argument) {
                auto* control = static_cast<v4l2_queryctrl*>(argument);
                if (request != VIDIOC_QUERYCTRL || !isClaimed(control->id)) return;
                // Indices 0 to INT32_MAX make 2147483648 items, one more than an int32_t can
                // count.
                control->minimum = 0;
                control->maximum = INT32_MAX;
            },
    });
}

// Counts the recorded requests whose first control is this one. Each index asked for is a request
// of its own, granted or refused, so the result tells how far a menu was walked.
size_t menuQueries(uint32_t id) {
    const auto calls = emulator::calls(VIDIOC_QUERYMENU);
    return std::ranges::count_if(
        calls, [id](const emulator::Call& call) { return !call.controls.empty() && call.controls.front().id == id; });
}

using DriverCapsTest = CapsTest;

TEST_F(DriverCapsTest, EachRangeComesFromItsOwnControl) {
    // Supported values read as a byte offset, then min..max/step or a list in braces. Offset 8 is
    // the first field after the eight-byte C2Param header, and 12 is the next 32-bit field.
    const struct {
        uint32_t control;
        uint32_t index;
        const char* supported;
        uint32_t defaultValue;
    } kCases[] = {
        {0x9909CF, 0xD2001000, "8:2..40/2", 10},         {0x99202F, 0x52001003, "8:2..40/2", 10},
        {0x990B85, 0x52001002, "8:2..40/2", 10},         {0x980922, 0x4200C00B, "8:2..40/2", 0},
        {0x9909DB, 0x52008009, "8:2..40/2", 0},          {0x9909DC, 0x5200800A, "8:2..40/2 12:{0,1}", 0},
        {0x9909E1, 0x4200C01C, "8:2..40/2", 0},          {0x9909E8, 0x82008008, "8:2..40/1", 0},
        {0x9909EA, 0x4200800E, "8:2..40/1", 0},          {0x9909E9, 0x4200800F, "8:2..40/1", 0},
        {0x990A80, 0x9200C00A, "8:2..40/2", 0x7FFFFFFF}, {0x992005, 0x5200C029, "8:2..40/2", 0},
        {0x990B5A, 0x5200800C, "8:2..40/2", 0},
    };
    // Each control gets the same range, but not every parameter adopts all of it: three rows keep
    // a step of 1, and only the first three start at the device's default of 10.
    for (const auto& [control, index, supported, defaultValue] : kCases) {
        // Installed before the encoder is built, so that queries made during construction already
        // see it.
        overrideControl(control, 2, 40, 2, 10);
        const TestComponent encoder(kHevcEncoder);
        EXPECT_EQ(encoder.supported(index), supported) << std::hex << index;
        EXPECT_EQ(encoder.words(index).front(), defaultValue) << std::hex << index;
    }
}

// The device has no range for it, so the built-in one stands on every encoder.
TEST_F(DriverCapsTest, ThePeakBitrateKeepsItsBuiltInRange) {
    const TestComponent encoder(kHevcEncoder);
    EXPECT_EQ(encoder.supported(0x5200C040), "8:0..22000000/1");
    EXPECT_THAT(encoder.words(0x5200C040), ElementsAre(20'000'000));
    // A logged failure is the normal outcome here: the parameter is still offered, with the range
    // and default checked above.
    EXPECT_TRUE(mLog.contains("E VendorCaps: PeakBitrateHelper: queryParamRanges failed"));
}

TEST_F(DriverCapsTest, QpLimitsTakeEachEndFromItsOwnControl) {
    // The P-frame limit below is -6..51, so this control supplies only its lower end. The 30
    // bounds what that lower end may be set to, not the upper end.
    overrideControl(V4L2_CID_MPEG_VIDEO_HEVC_P_FRAME_MIN_QP, -6, 30, 1, 0);
    const TestComponent encoder(kHevcEncoder);
    const auto limits = encoder.current<C2StreamPictureQuantizationTuning::output>().elements();
    ASSERT_EQ(limits.size(), 3u);
    EXPECT_EQ(std::tuple(limits[1].type, limits[1].min, limits[1].max), std::tuple(C2Config::P_FRAME, -6, 51));
    // An element is three 32-bit words, so the second one starts at 8 + 12 = 20 with its type, and
    // its minimum sits at 24.
    EXPECT_THAT(encoder.supported(0x52011812), testing::HasSubstr(" 20:{2,4,8} 24:-6..30/1 "));

    // One failing control spoils the query for all picture types: the P-frame minimum falls back
    // to -12 as well, not just the B-frame maximum. The words are unsigned, hence -12u.
    emulator::inject({.control = V4L2_CID_MPEG_VIDEO_HEVC_B_FRAME_MAX_QP});
    EXPECT_THAT(TestComponent(kHevcEncoder).words(0x52011812), ElementsAre(2, -12u, 51, 4, -12u, 51, 8, -12u, 51));
    EXPECT_EQ(mLog.count("E StandardCaps: QPRangeHelper: device query failed"), 1u);
}

TEST_F(DriverCapsTest, SizesAndMenusAreTheDrivers) {
    const TestComponent decoder(kAvcDecoder);
    EXPECT_EQ(decoder.supported(0xC2001800), "8:16..8192/2 12:16..8192/2");
    EXPECT_THAT(decoder.words(0xC2001800), ElementsAre(16, 16));
    EXPECT_THAT(decoder.words(0x52002003), ElementsAre(8192, 4320));

    const TestComponent encoder(kAvcEncoder);
    EXPECT_EQ(encoder.supported(0x52001001), "8:{3,1,7}");
    EXPECT_EQ(encoder.supported(0x52008007), "8:{3,0,2147483647}");
    EXPECT_EQ(encoder.supported(0x9200C043), "8:{0,1}");
    EXPECT_THAT(encoder.words(0xD2000808), ElementsAre(0x5004, 0));

    KV2V4l2Caps::Values modes;
    // Starts at a value other than the expected 0, so the check below fails if nothing is written.
    uint32_t preferred = 1;
    EXPECT_EQ(openCaps(kAvcEncoder)->queryParamValues(0xA0001004, &modes, &preferred), 0);
    EXPECT_THAT(modes, ElementsAre(0, 2));
    EXPECT_EQ(preferred, 0u);
}

TEST_F(DriverCapsTest, FrameSizesAreReadForTheirType) {
    emulator::setHooks({.after = [](unsigned long request, void* argument) {
        // Only the type changes, to V4L2_FRMSIZE_TYPE_CONTINUOUS. The answer still carries the
        // device's step of 2, and the step of 1 expected below shows that it is ignored.
        if (request == VIDIOC_ENUM_FRAMESIZES) static_cast<v4l2_frmsizeenum*>(argument)->type = 2;
    }});
    EXPECT_EQ(TestComponent(kAvcDecoder).supported(0xC2001800), "8:16..8192/1 12:16..8192/1");

    // Listed one by one, and not in order: the span from the smallest to the largest of each dimension.
    static constexpr std::array<v4l2_frmsize_discrete, 3> kListed{{{640, 480}, {176, 1088}, {1920, 144}}};
    emulator::setHooks({.answer = [](unsigned long request, void* argument) -> std::optional<int> {
        if (request != VIDIOC_ENUM_FRAMESIZES) return std::nullopt;
        auto* sizes = static_cast<v4l2_frmsizeenum*>(argument);
        // EINVAL past the last index is how a V4L2 enumeration ends; without it the lookup below
        // would run beyond the array.
        if (sizes->index >= kListed.size()) return EINVAL;
        sizes->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        sizes->discrete = kListed[sizes->index];
        return 0;
    }});
    // The smallest width comes from 176x1088 and the smallest height from 1920x144, so the range
    // reaches down to 176x144 although no entry has that size.
    EXPECT_EQ(TestComponent(kAvcDecoder).supported(0xC2001800), "8:176..1920/1 12:144..1088/1");
}

TEST_F(DriverCapsTest, AFailingDriverLeavesFallbacksOrWithholdsTheParameter) {
    emulator::inject({.request = VIDIOC_QUERYCTRL});
    emulator::inject({.request = VIDIOC_ENUM_FRAMESIZES});
    const TestComponent encoder(kAvcEncoder);
    // Three outcomes follow. Bitrate and input size keep a built-in range, the rate-control modes
    // and the profile with its level remain as parameters without an allowed value, and the last
    // two are not offered at all, so find() returns null.
    EXPECT_EQ(encoder.supported(0xD2001000), "8:0..20000000/1");
    EXPECT_EQ(encoder.supported(0x9200C01D), "8:64..4096/16 12:64..4096/16");
    EXPECT_EQ(encoder.supported(0x52001001), "8:{}");
    EXPECT_EQ(encoder.supported(0xD2000808), "8:{} 12:{}");
    EXPECT_EQ(encoder.find(0x9200C00A), nullptr);
    EXPECT_EQ(encoder.find(0x5200800C), nullptr);
    const TestComponent decoder(kAvcDecoder.with(kVariantLowLatency));
    for (uint32_t index : {0xA000C011, 0x8200C051, 0xC200C052}) EXPECT_EQ(decoder.find(index), nullptr);

    EXPECT_THAT(mLog.lines(),
                IsSupersetOf({
                    "E StandardCaps: BitrateHelper: queryParamRanges failed",
                    "E StandardCaps: BitRateModeHelper: queryParamValues() failed",
                    "E StandardCaps: PictureSizeInputHelper: device query failed",
                    "E StandardCaps: PictureSizeOutputHelper: device query failed, status -1, ranges.size() 0",
                    "E StandardCaps: ProfileLevelOutputHelper: querySupportedLevels() failed",
                    "E VendorCaps: DownScalarSettingHelper: queryParamRanges failed",
                    "E VendorCaps: EarlyNotifySettingHelper: queryParamRanges failed",
                    "E VendorCaps: Slice decode feature is not supported!",
                    "E KV2V4l2Caps: queryParamRanges: unknown paramType 0x5200c040",
                }));
}

TEST_F(DriverCapsTest, AControlThatCanOnlyBeOffWithholdsItsParameterAndWhatDependsOnIt) {
    // A switch with the range 0..0 cannot be turned on. The query itself succeeds, unlike in the
    // test above.
    overrideControl(V4L2_CID_MPEG_ZDRV_EARLY_NOTIFY_ENABLE, 0, 0, 1, 0);
    const TestComponent decoder(kAvcDecoder.with(kVariantLowLatency));
    EXPECT_TRUE(decoder.findByName("crv-ext-dec-early-notify").empty());
    EXPECT_NE(decoder.find(0xA000C011), nullptr);
}

TEST_F(DriverCapsTest, HdrProfilesAreWithheldByKind) {
    // Opens the caps anew at each call, so it sees the target in force at that moment. The null
    // argument means that no preferred profile is wanted.
    const auto profiles = [](const Identity& identity) {
        KV2V4l2Caps::Values found;
        EXPECT_EQ(openCaps(identity)->querySupportedProfiles(identity.kind, &found, nullptr), 0);
        return found;
    };
    const ScopedTargetSpec target(R"({"presets": {"zdrv_disable_hdr": 1}})");
    // The encoder still lists 0x6001, which the HEVC decoder below loses under the same preset.
    EXPECT_THAT(profiles(kHeicEncoder), ElementsAre(0x6000, 0x6002, 0x6001, 0x6003));
    EXPECT_THAT(profiles(kHevcDecoder), Not(Contains(0x6001)));
    EXPECT_THAT(profiles(kVp9Decoder), AllOf(Contains(0x7000), Not(Contains(0x7002))));
    EXPECT_TRUE(mLog.contains("HDR profile (HEVC_MAIN10) not supported [dec-hdr-disable]"));
}

TEST_F(DriverCapsTest, HevcLevelsAreListedForBothTiers) {
    overrideControl(V4L2_CID_MPEG_VIDEO_HEVC_LEVEL, V4L2_MPEG_VIDEO_HEVC_LEVEL_3_1, V4L2_MPEG_VIDEO_HEVC_LEVEL_4, 1, 0);
    KV2V4l2Caps::Values levels;
    EXPECT_EQ(openCaps(kDolbyDecoder)->querySupportedLevels(&levels), 0);
    // Two levels in each of two tiers give four entries: both of the first tier, then both of the
    // second.
    EXPECT_THAT(levels, ElementsAre(0x6004, 0x6005, 0x70000104, 0x6100));
    EXPECT_EQ(openCaps({ComponentKind::Decoder, "video/mp4v-es"})->querySupportedLevels(&levels), -1);
    EXPECT_TRUE(mLog.contains("KV2V4l2Caps: unknown mime video/mp4v-es"));
}

TEST_F(DriverCapsTest, CompressedFormatsAreLeftOutWhereTheTargetLacksThem) {
    const auto formats = [] {
        KV2V4l2Caps::Values found;
        EXPECT_EQ(openCaps(kHevcEncoder)->queryParamValues(0xC2001802, &found, nullptr), 0);
        return found;
    };
    // Checked before the target changes, because the absence of 0x7FA30C06 below means something
    // only if it is listed here.
    EXPECT_THAT(formats(), IsSupersetOf({0x7FA30C04, 0x7FA30C06}));
    const ScopedTargetSpec target(R"({"features": {"platform_disable_pkcm": true}})");
    EXPECT_THAT(formats(), AllOf(Contains(0x7FA30C04), Not(Contains(0x7FA30C06)), Not(Contains(0x7FA30C09))));
}

TEST_F(DriverCapsTest, AMenuThatClaimsEveryIndexIsAskedOnlyForItsFirstItems) {
    claimEndlessMenus(
        {V4L2_CID_MPEG_VIDEO_BITRATE_MODE, V4L2_CID_MPEG_VIDEO_H264_PROFILE, V4L2_CID_MPEG_VIDEO_H264_LEVEL}, false);
    const TestComponent encoder(kAvcEncoder);
    EXPECT_EQ(encoder.supported(0x52001001), "8:{3,1,7}");

    // Drops the requests made while the encoder was built, so the counts below cover one walk per
    // menu.
    emulator::clearRecords();
    const auto caps = openCaps(kAvcEncoder);
    KV2V4l2Caps::Values modes;
    uint32_t preferred = 0;
    EXPECT_EQ(caps->queryParamValues(0x52001001, &modes, &preferred), 0);
    KV2V4l2Caps::Values profiles;
    EXPECT_EQ(caps->querySupportedProfiles(ComponentKind::Encoder, &profiles, nullptr), 0);
    KV2V4l2Caps::Values levels;
    EXPECT_EQ(caps->querySupportedLevels(&levels), 0);
    // The bound is on requests rather than on items found. Refused indices use it up too, and the
    // walk goes on after a refusal, since a V4L2 menu may have gaps.
    for (uint32_t id :
         {V4L2_CID_MPEG_VIDEO_BITRATE_MODE, V4L2_CID_MPEG_VIDEO_H264_PROFILE, V4L2_CID_MPEG_VIDEO_H264_LEVEL}) {
        EXPECT_EQ(menuQueries(id), kLongestWalk) << std::hex << id;
    }
    EXPECT_THAT(modes, ElementsAre(3, 1, 7));
    EXPECT_FALSE(profiles.empty());
    EXPECT_FALSE(levels.empty());
    EXPECT_TRUE(
        mLog.contains("E KV2V4l2Caps: Menu 0x9909ce claims 2147483648 items; only the first 256 are asked for"));
}

TEST_F(DriverCapsTest, ListsThatNeverEndAreWalkedOnlyToTheirBound) {
    claimEndlessMenus({V4L2_CID_MPEG_VIDEO_HEVC_TIER, V4L2_CID_MPEG_VIDEO_HEVC_LEVEL}, true);
    KV2V4l2Caps::Values levels;
    EXPECT_EQ(openCaps(kHevcDecoder)->querySupportedLevels(&levels), 0);
    EXPECT_EQ(menuQueries(V4L2_CID_MPEG_VIDEO_HEVC_TIER), kLongestWalk);
    // Each pair of tier and level yields either a level or a log line, so the sum counts the pairs
    // read. It is 256 in all, not 256 for each tier.
    EXPECT_EQ(levels.size() + mLog.count("c2 level not found for v4l2 tier level"), kLongestWalk);
    EXPECT_TRUE(mLog.contains("E KV2V4l2Caps: Tier levels: only the first 256 pairs are read"));

    emulator::setHooks({.answer = [](unsigned long request, void* argument) -> std::optional<int> {
        if (request != VIDIOC_ENUM_FMT) return std::nullopt;
        static_cast<v4l2_fmtdesc*>(argument)->pixelformat = V4L2_PIX_FMT_NV12;
        return 0;
    }});
    KV2V4l2Caps::Values formats;
    EXPECT_EQ(openCaps(kHevcEncoder)->queryParamValues(0xC2001802, &formats, nullptr), 0);
    // All entries are the same format, so a full 256 also shows that duplicates are kept.
    EXPECT_EQ(formats.size(), kLongestWalk);
    EXPECT_TRUE(mLog.contains("E KV2V4l2Caps: Formats of queue 10: only the first 256 are read"));
}

}  // namespace
}  // namespace kv2::test
