/*
 * Holds two things for the vendor enumerations: build-time checks that their literals equal the
 * platform's Codec2 values, and the texts by which the log prints them. Most Str overloads look
 * their value up in a constant table through nameIn, while levels are found by their distance from
 * the start of a run of consecutive values. Values without a name end in unknown, which formats
 * the number into a buffer that each thread has for itself. A text with a name is constant, but a
 * text from unknown lasts only until the next unknown value of the same type on that thread.
 */
#include "KV2VendorEnums.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <utility>

#include "C2Enums.h"
#include "LookupTable.h"

namespace kv2 {
namespace {

/// Whether each vendor value equals the platform's value beside it.
template <class Vendor>
constexpr bool equalValues(std::initializer_list<std::pair<Vendor, uint32_t>> pairs) {
    // Runs at compile time only, inside the static assertions below, so a mismatch stops the build
    // and costs nothing at run time. An empty list would pass.
    return std::ranges::all_of(pairs,
                               [](const auto& pair) { return static_cast<uint32_t>(pair.first) == pair.second; });
}

// The vendor enumerations that stand for the platform's are passed through as they are, but their declarations can
// only hold literals; these keep the two in step.
static_assert(equalValues<VideoProfileType>({
    {AVC_PROFILE_BASELINE, C2Config::PROFILE_AVC_BASELINE},
    {AVC_PROFILE_CONSTRAINT_BASELINE, C2Config::PROFILE_AVC_CONSTRAINED_BASELINE},
    {AVC_PROFILE_CONSTRAINT_HIGH, C2Config::PROFILE_AVC_CONSTRAINED_HIGH},
    {AVC_PROFILE_HIGH, C2Config::PROFILE_AVC_HIGH},
    {AVC_PROFILE_MAIN, C2Config::PROFILE_AVC_MAIN},
    {HEVC_PROFILE_MAIN, C2Config::PROFILE_HEVC_MAIN},
    {HEVC_PROFILE_MAIN10, C2Config::PROFILE_HEVC_MAIN_10},
    {HEVC_PROFILE_MAIN_STILL_PIC, C2Config::PROFILE_HEVC_MAIN_STILL},
    {HEVC_PROFILE_MAIN10_STILL_PIC, C2Config::PROFILE_HEVC_MAIN_10_STILL},
    {VP9_PROFILE_0, C2Config::PROFILE_VP9_0},
    {VP9_PROFILE_3, C2Config::PROFILE_VP9_3},
    {AV1_PROFILE_0, C2Config::PROFILE_AV1_0},
    {AV1_PROFILE_2, C2Config::PROFILE_AV1_2},
    {DV_PROFILE_HE_05, C2Config::PROFILE_DV_HE_05},
    {DV_PROFILE_HE_08, C2Config::PROFILE_DV_HE_08},
    {DV_PROFILE_AV_09, C2Config::PROFILE_DV_AV_09},
}));
// The levels are checked at chosen points only, such as the first and last of the AVC run. The
// values between them rest on the vendor enumeration counting up in the platform's order, as the
// name arrays further down also expect.
static_assert(equalValues<VideoLevelType>({
    {AVC_LEVEL_1, C2Config::LEVEL_AVC_1},
    {AVC_LEVEL_6_2, C2Config::LEVEL_AVC_6_2},
    {HEVC_MAIN_TIER_LEVEL_1, C2Config::LEVEL_HEVC_MAIN_1},
    {HEVC_MAIN_TIER_LEVEL_6_2, C2Config::LEVEL_HEVC_MAIN_6_2},
    {HEVC_HIGH_TIER_LEVEL_4, C2Config::LEVEL_HEVC_HIGH_4},
}));
// The suffix carries the platform's skip setting: CFR pairs with the modes that keep every frame,
// VFR with those whose name ends in SKIP_ALLOWED.
static_assert(equalValues<BitRateMode>({
    {RC_MODE_CBR_CFR, C2Config::BITRATE_CONST},
    {RC_MODE_CBR_VFR, C2Config::BITRATE_CONST_SKIP_ALLOWED},
    {RC_MODE_VBR_CFR, C2Config::BITRATE_VARIABLE},
    {RC_MODE_VBR_VFR, C2Config::BITRATE_VARIABLE_SKIP_ALLOWED},
    {RC_MODE_CQ, C2Config::BITRATE_IGNORE},
}));
static_assert(equalValues<IntraRefreshType>({
    {IR_TYPE_NONE, C2Config::INTRA_REFRESH_DISABLED},
    {IR_TYPE_RANDOM, C2Config::INTRA_REFRESH_ARBITRARY},
}));
// The platform has no primaries value for Rgb, so it is held to the second place of the range left
// to vendors, where it cannot meet a platform value.
static_assert(equalValues<KvColorPrimaries>({
    {Kv2ColorPrimariesUnknown, C2Color::PRIMARIES_UNSPECIFIED},
    {Kv2ColorPrimariesBt709, C2Color::PRIMARIES_BT709},
    {Kv2ColorPrimariesBt470, C2Color::PRIMARIES_BT470_M},
    {Kv2ColorPrimariesBt601_625, C2Color::PRIMARIES_BT601_625},
    {Kv2ColorPrimariesBt601_525, C2Color::PRIMARIES_BT601_525},
    {Kv2ColorPrimariesBt2020, C2Color::PRIMARIES_BT2020},
    {Kv2ColorPrimariesSmpteRp431, C2Color::PRIMARIES_RP431},
    {Kv2ColorPrimariesSmpteRp432, C2Color::PRIMARIES_RP432},
    {Kv2ColorPrimariesRgb, C2Color::PRIMARIES_VENDOR_START + 1},
    {Kv2ColorPrimariesOther, C2Color::PRIMARIES_OTHER},
}));
static_assert(equalValues<KvColorMatrix>({
    {KvColorMatrixUnknown, C2Color::MATRIX_UNSPECIFIED},
    {KvColorMatrixBt709, C2Color::MATRIX_BT709},
    {KvColorMatrixFcc47, C2Color::MATRIX_FCC47},
    {KvColorMatrixBt601, C2Color::MATRIX_BT601},
    {KvColorMatrixSmpte240m, C2Color::MATRIX_240M},
    {KvColorMatrixBt2020, C2Color::MATRIX_BT2020},
    {KvColorMatrixBt2020Const, C2Color::MATRIX_BT2020_CONSTANT},
    {KvColorMatrixOther, C2Color::MATRIX_OTHER},
}));
static_assert(equalValues<KvColorTransfer>({
    {Kv2ColorTransferUnknown, C2Color::TRANSFER_UNSPECIFIED},
    {Kv2ColorTransferLinear, C2Color::TRANSFER_LINEAR},
    {Kv2ColorTransferSrgb, C2Color::TRANSFER_SRGB},
    {Kv2ColorTransfer170m, C2Color::TRANSFER_170M},
    {Kv2ColorTransferGamma22, C2Color::TRANSFER_GAMMA22},
    {Kv2ColorTransferGamma28, C2Color::TRANSFER_GAMMA28},
    {Kv2ColorTransferSmpte2084, C2Color::TRANSFER_ST2084},
    {Kv2ColorTransferHlg, C2Color::TRANSFER_HLG},
    {Kv2ColorTransferSmpte240m, C2Color::TRANSFER_240M},
    {Kv2ColorTransferXVYCC, C2Color::TRANSFER_XVYCC},
    {Kv2ColorTransferBt1361, C2Color::TRANSFER_BT1361},
    {Kv2ColorTransferSmpte428, C2Color::TRANSFER_ST428},
    {Kv2ColorTransferOther, C2Color::TRANSFER_OTHER},
}));
static_assert(equalValues<KvColorRange>({
    {Kv2ColorRangeUnknown, C2Color::RANGE_UNSPECIFIED},
    {Kv2ColorRangeFull, C2Color::RANGE_FULL},
    {Kv2ColorRangeLimited, C2Color::RANGE_LIMITED},
}));

// Being a template, it has one buffer for each enum type and thread. Unknown values of two
// different types can appear in one log statement, but two of the same type share the buffer, and
// both would show the later number. Copy the text to keep it.
template <class Enum>
const char* unknown(Enum value) {
    // The size comes from the longest possible text: 15 characters for eight hex digits plus the
    // terminator make 16, so no 32-bit value is cut short.
    thread_local std::array<char, sizeof("?? (0xFFFFFFFF)")> text;
    std::snprintf(text.data(), text.size(), "?? (0x%X)", static_cast<uint32_t>(value));
    return text.data();
}

// The common end of the table-based overloads. Unlike the v4l2 ones, which answer a bare marker,
// it keeps the number of an unnamed value visible.
template <class Table, class Enum>
const char* nameIn(const Table& names, Enum value) {
    const auto name = names.find(value);
    return name ? *name : unknown(value);
}

/// The names of consecutive levels.
struct LevelRun {
    // The value that names[0] belongs to; names[i] belongs to first + i, so the enumerators of a
    // run must have no gaps.
    VideoLevelType first;
    // Only a view: the array behind it has to outlive the run. The arrays below have static
    // storage, which also lets kLevelRuns be a constant.
    std::span<const char* const> names;
};

// clang-format off
constexpr std::array kAvcLevels{
    "1.0", "1B", "1.1", "1.2", "1.3", "2.0", "2.1", "2.2", "3.0", "3.1", "3.2", "4.0", "4.1", "4.2", "5.0", "5.1",
    "5.2", "6.0", "6.1", "6.2"};
// Position is meaning in these arrays. A name that is added or dropped in the middle shifts all
// later ones to the wrong level, and no assertion checks the number of names.
constexpr std::array kHevcMainLevels{
    "Main 1.0", "Main 2.0", "Main 2.1", "Main 3.0", "Main 3.1", "Main 4.0", "Main 4.1", "Main 5.0", "Main 5.1",
    "Main 5.2", "Main 6.0", "Main 6.1", "Main 6.2"};
// The high tier is split in two because the platform's high-tier levels begin at 4. These five
// names count from HEVC_HIGH_TIER_LEVEL_1, and the eight in the next array from
// HEVC_HIGH_TIER_LEVEL_4, so the two groups need not be adjacent in value.
constexpr std::array kHevcHighBelow4Levels{
    "High 1.0", "High 2.0", "High 2.1", "High 3.0", "High 3.1"};
constexpr std::array kHevcHighLevels{
    "High 4.0", "High 4.1", "High 5.0", "High 5.1", "High 5.2", "High 6.0", "High 6.1", "High 6.2"};
constexpr std::array kVp9Levels{
    "1.0", "1.1", "2.0", "2.1", "3.0", "3.1", "4.0", "4.1", "5.0", "5.1", "5.2", "6.0", "6.1", "6.2"};
constexpr std::array kAv1Levels{
    "2.0", "2.1", "2.2", "2.3", "3.0", "3.1", "3.2", "3.3", "4.0", "4.1", "4.2", "4.3", "5.0", "5.1", "5.2", "5.3",
    "6.0", "6.1", "6.2", "6.3", "7.0", "7.1", "7.2", "7.3"};
// clang-format on

constexpr std::array kLevelRuns{
    LevelRun{AVC_LEVEL_1, kAvcLevels},
    LevelRun{HEVC_MAIN_TIER_LEVEL_1, kHevcMainLevels},
    LevelRun{HEVC_HIGH_TIER_LEVEL_1, kHevcHighBelow4Levels},
    LevelRun{HEVC_HIGH_TIER_LEVEL_4, kHevcHighLevels},
    LevelRun{VP9_LEVEL_1, kVp9Levels},
    LevelRun{AV1_LEVEL_2, kAv1Levels},
};

}  // namespace

// Walks the runs and answers from the first one that contains the value. AVC_LEVEL_1 plus 1 is at
// distance 1 in the first run, which gives "1B". The runs must not overlap, or the earlier one
// would win.
const char* Str(VideoLevelType value) {
    for (const LevelRun& run : kLevelRuns) {
        // The first test has to come before the subtraction: for a value below the run's start the
        // difference would be meaningless. The second keeps the index inside the array, so with
        // the 20 AVC names distances 0 to 19 pass and 20 moves on to the next run.
        if (value >= run.first && value - run.first < run.names.size()) return run.names[value - run.first];
    }
    // Also takes values that fall into a gap between two runs.
    return unknown(value);
}

// Profiles are listed one by one and not as runs, so the order of the rows is free and a new
// profile needs only its own row.
const char* Str(VideoProfileType value) {
    static constexpr auto kNames = makeNames<VideoProfileType>({
        {AVC_PROFILE_BASELINE, "AVC_BP"},
        {AVC_PROFILE_CONSTRAINT_BASELINE, "AVC_CBP"},
        {AVC_PROFILE_MAIN, "AVC_MP"},
        {AVC_PROFILE_HIGH, "AVC_HP"},
        {AVC_PROFILE_CONSTRAINT_HIGH, "AVC_CHP"},
        {HEVC_PROFILE_MAIN, "HEVC_MAIN"},
        {HEVC_PROFILE_MAIN10, "HEVC_MAIN10"},
        {HEVC_PROFILE_MAIN_STILL_PIC, "HEVC_MAIN_STLL"},
        {HEVC_PROFILE_MAIN10_STILL_PIC, "HEVC_MAIN10_STLL"},
        {VP9_PROFILE_0, "VP9_PROFILE_0"},
        {VP9_PROFILE_1, "VP9_PROFILE_1"},
        {VP9_PROFILE_2, "VP9_PROFILE_2"},
        {VP9_PROFILE_3, "VP9_PROFILE_3"},
        {DV_PROFILE_HE_05, "DV_PROFILE_HE_05"},
        {DV_PROFILE_HE_08, "DV_PROFILE_HE_08"},
        {DV_PROFILE_AV_09, "DV_PROFILE_AV_09"},
        {AV1_PROFILE_0, "AV1_PROFILE_0"},
        {AV1_PROFILE_1, "AV1_PROFILE_1"},
        {AV1_PROFILE_2, "AV1_PROFILE_2"},
    });
    return nameIn(kNames, value);
}

const char* Str(IntraRefreshType value) {
    static constexpr auto kNames = makeNames<IntraRefreshType>({{IR_TYPE_NONE, "None"}, {IR_TYPE_RANDOM, "Random"}});
    return nameIn(kNames, value);
}

// The text is the angle alone, without a unit, so the log line around it has to say that it is a
// rotation.
const char* Str(RotationType value) {
    static constexpr auto kNames = makeNames<RotationType>({
        {ROTATION_NONE, "0"},
        {ROTATION_90, "90"},
        {ROTATION_180, "180"},
        {ROTATION_270, "270"},
    });
    return nameIn(kNames, value);
}

// RC_MODE_EXT_DISABLE prints as "RC_OFF", the same text that the KVBitRateMode overload gives for
// KV_RC_MODE_DISABLE. The text alone does not tell which setting was logged.
const char* Str(BitRateMode value) {
    static constexpr auto kNames = makeNames<BitRateMode>({
        {RC_MODE_CBR_VFR, "CBR_VFR"},
        {RC_MODE_CBR_CFR, "CBR_CFR"},
        {RC_MODE_VBR_VFR, "VBR_VFR"},
        {RC_MODE_VBR_CFR, "VBR_CFR"},
        {RC_MODE_CQ, "CQ"},
        {RC_MODE_EXT_DISABLE, "RC_OFF"},
    });
    return nameIn(kNames, value);
}

const char* Str(KVBitRateMode value) {
    static constexpr auto kNames = makeNames<KVBitRateMode>({{KV_RC_MODE_DISABLE, "RC_OFF"},
                                                             {KV_RC_MODE_LEGACY_VBR_VFR, "LEGACY_VBR_VFR"},
                                                             {KV_RC_MODE_UNSET, "EXT_RC_NOT_SET"}});
    return nameIn(kNames, value);
}

// A scoped enum, hence the using enum line that the other overloads here do without. The v4l2
// namespace has its own KVBlurMode, so inside that namespace the bare name means the other type.
const char* Str(KVBlurMode value) {
    using enum KVBlurMode;
    static constexpr auto kNames = makeNames<KVBlurMode>({{DISABLE, "DISABLE"}, {MANUAL, "MANUAL"}, {AUTO, "AUTO"}});
    return nameIn(kNames, value);
}

const char* Str(SliceMode value) {
    static constexpr auto kNames = makeNames<SliceMode>(
        {{SLICEMODE_DISABLE, "Disable"}, {SLICEMODE_MB_COUNT, "MB_COUNT"}, {SLICEMODE_BYTE_COUNT, "BYTE_COUNT"}});
    return nameIn(kNames, value);
}

const char* Str(PictureOrder value) {
    static constexpr auto kNames =
        makeNames<PictureOrder>({{DISPLAY_ORDER, "Display-order"}, {DECODE_ORDER, "Decode-order"}});
    return nameIn(kNames, value);
}

const char* Str(KVDeblockFilter value) {
    static constexpr auto kNames =
        makeNames<KVDeblockFilter>({{Kv2AvcLoopFilterEnable, "avc-loop-filter-enable"},
                                    {Kv2AvcLoopFilterDisable, "avc-loop-filter-disable"},
                                    {Kv2AvcLoopFilterDisableSliceBoundary, "avc-loop-filter-disable-slice-boundary"}});
    return nameIn(kNames, value);
}

// Both directions together are a value with a row of its own; the text is not joined from the
// vertical and horizontal ones.
const char* Str(KVMirrorType value) {
    static constexpr auto kNames = makeNames<KVMirrorType>({
        {Kv2MirrorNone, "mirror-flip-disable"},
        {Kv2MirrorVertical, "mirror-flip-vertical"},
        {Kv2MirrorHorizontal, "mirror-flip-horizontal"},
        {Kv2MirrorBoth, "mirror-flip-both"},
    });
    return nameIn(kNames, value);
}

// The texts differ by little: INTERLEAVE_ is for two fields woven into one frame, INTERLACE_ for
// fields that come separately. TOP or BOTTOM names the field that is first.
const char* Str(InterlaceType value) {
    static constexpr auto kNames = makeNames<InterlaceType>({
        {INTERLACE_NONE, "PROGRESSIVE"},
        {INTERLACE_INTERLEAVED_TOP_FIRST, "INTERLEAVE_TOP"},
        {INTERLACE_INTERLEAVED_BOTTOM_FIRST, "INTERLEAVE_BOTTOM"},
        {INTERLACE_FIELD_TOP_FIRST, "INTERLACE_TOP"},
        {INTERLACE_FIELD_BOTTOM_FIRST, "INTERLACE_BOTTOM"},
    });
    return nameIn(kNames, value);
}

// Takes a set of flags and not a plain enumeration, so it cannot use nameIn directly: the value is
// masked for the lookup but not for the fallback.
const char* Str(HdrFlags value) {
    static constexpr auto kNames = makeNames<HdrFlags>(
        {{DEC_HDR_DISABLE, "dec-hdr-disable"}, {ENC_HDR_DISABLE, "enc-hdr-disable"}, {HDR_DISABLE, "hdr-disable"}});
    // Drops the bits outside HDR_DISABLE, so that other flags set in the same value do not spoil
    // the match.
    const auto name = kNames.find(HdrFlags{value & HDR_DISABLE});
    // The fallback gets the value as it came in, so the printed number still shows the bits that
    // the mask removed.
    return name ? *name : unknown(value);
}

const char* Str(CSCMode value) {
    static constexpr auto kNames = makeNames<CSCMode>({
        {CSC_DISABLE_ALL, "enc-csc-disable-all"},
        {CSC_ENABLE_ALL, "enc-csc-enable-all"},
        {CSC_ENABLE_8BIT, "enc-csc-enable-8bit"},
        {CSC_ENABLE_10BIT, "enc-csc-enable-10bit"},
    });
    return nameIn(kNames, value);
}

// Prints the same words as the v4l2 overload for IntraRefreshType, so a log line has to say which
// layer it comes from.
const char* Str(IntraRefreshMode value) {
    static constexpr auto kNames = makeNames<IntraRefreshMode>(
        {{INTRA_REFRESH_RANDOM, "INTRA_REFRESH_RANDOM"}, {INTRA_REFRESH_CYCLIC, "INTRA_REFRESH_CYCLIC"}});
    return nameIn(kNames, value);
}

}  // namespace kv2
