#include "KV2VendorEnums.h"

#include <cstdio>
#include <span>

#include "LookupTable.h"

namespace kv2 {
namespace {

template <class Enum>
const char* unknown(Enum value) {
    thread_local std::array<char, sizeof("?? (0xFFFFFFFF)")> text;
    std::snprintf(text.data(), text.size(), "?? (0x%X)", static_cast<uint32_t>(value));
    return text.data();
}

template <class Table, class Enum>
const char* nameIn(const Table& names, Enum value) {
    const auto name = names.find(value);
    return name ? *name : unknown(value);
}

/// The names of consecutive levels.
struct LevelRun {
    VideoLevelType first;
    std::span<const char* const> names;
};

// clang-format off
constexpr std::array kAvcLevels{
    "1.0", "1B", "1.1", "1.2", "1.3", "2.0", "2.1", "2.2", "3.0", "3.1", "3.2", "4.0", "4.1", "4.2", "5.0", "5.1",
    "5.2", "6.0", "6.1", "6.2"};
constexpr std::array kHevcMainLevels{
    "Main 1.0", "Main 2.0", "Main 2.1", "Main 3.0", "Main 3.1", "Main 4.0", "Main 4.1", "Main 5.0", "Main 5.1",
    "Main 5.2", "Main 6.0", "Main 6.1", "Main 6.2"};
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

const char* Str(VideoLevelType value) {
    for (const LevelRun& run : kLevelRuns) {
        if (value >= run.first && value - run.first < run.names.size()) return run.names[value - run.first];
    }
    return unknown(value);
}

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

const char* Str(RotationType value) {
    static constexpr auto kNames = makeNames<RotationType>({
        {ROTATION_NONE, "0"},
        {ROTATION_90, "90"},
        {ROTATION_180, "180"},
        {ROTATION_270, "270"},
    });
    return nameIn(kNames, value);
}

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

const char* Str(KVMirrorType value) {
    static constexpr auto kNames = makeNames<KVMirrorType>({
        {Kv2MirrorNone, "mirror-flip-disable"},
        {Kv2MirrorVertical, "mirror-flip-vertical"},
        {Kv2MirrorHorizontal, "mirror-flip-horizontal"},
        {Kv2MirrorBoth, "mirror-flip-both"},
    });
    return nameIn(kNames, value);
}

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

const char* Str(HdrFlags value) {
    static constexpr auto kNames = makeNames<HdrFlags>(
        {{DEC_HDR_DISABLE, "dec-hdr-disable"}, {ENC_HDR_DISABLE, "enc-hdr-disable"}, {HDR_DISABLE, "hdr-disable"}});
    const auto name = kNames.find(HdrFlags{value & HDR_DISABLE});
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

const char* Str(IntraRefreshMode value) {
    static constexpr auto kNames = makeNames<IntraRefreshMode>(
        {{INTRA_REFRESH_RANDOM, "INTRA_REFRESH_RANDOM"}, {INTRA_REFRESH_CYCLIC, "INTRA_REFRESH_CYCLIC"}});
    return nameIn(kNames, value);
}

}  // namespace kv2
