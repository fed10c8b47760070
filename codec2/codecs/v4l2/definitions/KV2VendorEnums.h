// The enumerations of the vendor parameters, their printable names, and the names that they publish to a host.
#pragma once

#include <array>
#include <cstdint>

#include "C2FieldDescriptor.h"

namespace kv2 {

// clang-format off
/// Equal to Codec2's profiles, where Codec2 has them.
C2_ENUM(VideoProfileType, uint32_t,
    AVC_PROFILE_BASELINE = 0x5000, AVC_PROFILE_CONSTRAINT_BASELINE = 0x5001, AVC_PROFILE_CONSTRAINT_HIGH = 0x5006,
    AVC_PROFILE_HIGH = 0x5004, AVC_PROFILE_MAIN = 0x5002, HEVC_PROFILE_MAIN = 0x6000, HEVC_PROFILE_MAIN10 = 0x6001,
    HEVC_PROFILE_MAIN_STILL_PIC = 0x6002, HEVC_PROFILE_MAIN10_STILL_PIC = 0x6003, VP9_PROFILE_0 = 0x7000,
    VP9_PROFILE_1 = 0x7001, VP9_PROFILE_2 = 0x7002, VP9_PROFILE_3 = 0x7003, AV1_PROFILE_0 = 0x9000,
    AV1_PROFILE_1 = 0x9001, AV1_PROFILE_2 = 0x9002, DV_PROFILE_HE_05 = 0x8005, DV_PROFILE_HE_08 = 0x8008,
    DV_PROFILE_AV_09 = 0x8009);

/// Equal to Codec2's levels, where Codec2 has them. These are the ends of runs in which every value is a level.
enum VideoLevelType : uint32_t {
    AVC_LEVEL_1 = 0x5000, AVC_LEVEL_6_2 = 0x5013,
    HEVC_MAIN_TIER_LEVEL_1 = 0x6000, HEVC_MAIN_TIER_LEVEL_6_2 = 0x600C,
    HEVC_HIGH_TIER_LEVEL_1 = 0x70000100, HEVC_HIGH_TIER_LEVEL_3_1 = 0x70000104,
    HEVC_HIGH_TIER_LEVEL_4 = 0x6100, HEVC_HIGH_TIER_LEVEL_6_2 = 0x6107,
    VP9_LEVEL_1 = 0x7000, VP9_LEVEL_6_2 = 0x700D,
    AV1_LEVEL_2 = 0x9000, AV1_LEVEL_7_3 = 0x9017,
};

/// The values of "algo.bitrate-mode".
C2_ENUM(BitRateMode, uint32_t,
    RC_MODE_CBR_CFR = 1, RC_MODE_CBR_VFR = 0, RC_MODE_VBR_CFR = 3, RC_MODE_VBR_VFR = 2, RC_MODE_CQ = 7,
    RC_MODE_EXT_DISABLE = 0x7F000000, RC_MODE_MAX = 0x7FFFFFFF);

/// The values of "crv-ext-enc-bitrate-mode".
C2_ENUM(KVBitRateMode, uint32_t, KV_RC_MODE_DISABLE = 0, KV_RC_MODE_LEGACY_VBR_VFR = 3, KV_RC_MODE_UNSET = 0x7FFFFFFF);

/// Bits that may be combined.
C2_ENUM(PictureType, uint32_t,
    UNKNOWN_FRAME_TYPE = 0x0, I_FRAME_TYPE = 0x1, P_FRAME_TYPE = 0x2, B_FRAME_TYPE = 0x4, NOSHOW_FRAME_TYPE = 0x8,
    START_FRAME_TYPE = 0x10, END_FRAME_TYPE = 0x20);

C2_ENUM(PictureOrder, uint32_t, DISPLAY_ORDER = 0x1, DECODE_ORDER = 0x2);

C2_ENUM(InterlaceType, uint32_t,
    INTERLACE_NONE = 0, INTERLACE_INTERLEAVED_TOP_FIRST = 1, INTERLACE_INTERLEAVED_BOTTOM_FIRST = 2,
    INTERLACE_FIELD_TOP_FIRST = 3, INTERLACE_FIELD_BOTTOM_FIRST = 4);

/// Whether to refresh; equal to Codec2's intra-refresh modes.
C2_ENUM(IntraRefreshType, uint32_t, IR_TYPE_NONE = 0, IR_TYPE_RANDOM = 1);

/// In which order to refresh.
C2_ENUM(IntraRefreshMode, uint32_t, INTRA_REFRESH_RANDOM = 0, INTRA_REFRESH_CYCLIC = 1);

C2_ENUM(SliceMode, uint32_t, SLICEMODE_DISABLE = 0, SLICEMODE_MB_COUNT = 1, SLICEMODE_BYTE_COUNT = 2);

C2_ENUM(EntropyMode, uint32_t, ENTROPYMODE_CAVLC = 0, ENTROPYMODE_CABAC = 1);

C2_ENUM(KVDeblockFilter, uint32_t,
    Kv2AvcLoopFilterEnable = 0, Kv2AvcLoopFilterDisable = 1, Kv2AvcLoopFilterDisableSliceBoundary = 2,
    Kv2AvcLoopFilterKhronosExtensions = 0x6F000000, Kv2AvcLoopFilterVenderStartUnused = 0x7F000000,
    Kv2AvcLoopFilterMax = 0x7FFFFFFF);

C2_ENUM(RotationType, uint32_t,
    ROTATION_NONE = 0, ROTATION_90 = 90, ROTATION_180 = 180, ROTATION_270 = 270, ROTATION_MAX = 0xFFFFFFFF);

C2_ENUM(KVMirrorType, uint32_t,
    Kv2MirrorNone = 0, Kv2MirrorVertical = 1, Kv2MirrorHorizontal = 2, Kv2MirrorBoth = 3,
    Kv2MirrorKhronosExtensions = 0x6F000000, Kv2MirrorVendorStartUnused = 0x7F000000, Kv2MirrorMax = 0x7FFFFFFF);

enum class KVBlurMode : uint32_t { DISABLE = 0, MANUAL = 1, AUTO = 2 };

/// The bit depths at which content-adaptive coding is on.
C2_ENUM(CACMode, uint32_t, CAC_DISABLE_ALL = 0, CAC_ENABLE_8BIT = 1, CAC_ENABLE_10BIT = 2, CAC_ENABLE_ALL = 3);

/// The bit depths at which an encoder converts the colour space.
C2_ENUM(CSCMode, uint32_t, CSC_DISABLE_ALL = 0, CSC_ENABLE_ALL = 1, CSC_ENABLE_8BIT = 2, CSC_ENABLE_10BIT = 4);

C2_ENUM(KV2ForceLinearPixelFormat, uint32_t,
    FORCE_LINEAR_FORMAT_DISABLE = 0, FORCE_LINEAR_FORMAT_8BIT = 1, FORCE_LINEAR_FORMAT_10BIT = 2,
    FORCE_LINEAR_FORMAT_ALL = 3);

C2_ENUM(HdrFlags, uint32_t, DEC_HDR_DISABLE = 1, ENC_HDR_DISABLE = 2, HDR_DISABLE = 3);

C2_ENUM(TranscodeMode, uint32_t,
    TRANSCODE_DISABLE_ALL = 0, TRANSCODE_ENABLE_DECODER = 1, TRANSCODE_ENABLE_ENCODER = 2, TRANSCODE_ENABLE_ALL = 3);

C2_ENUM(NPXMetadataFlags, uint32_t,
    NPX_METADATA_FLAG_NONE = 0x0, NPX_METADATA_FLAG_REPEAT = 0x1, NPX_METADATA_FLAG_NO_MORE = 0x2);

C2_ENUM(PKCMVersion, uint32_t,
    PKCM_UNUSED = 0x0, PKCM_1_0 = 0x1, PKCM_2_0 = 0x2, PKCM_3_0 = 0x3, PKCM_4_0 = 0x4, PKCM_MAX_VERSION = 0xFF);

/// The colour aspects are equal to Codec2's, where Codec2 has them.
C2_ENUM(KvColorPrimaries, uint32_t,
    Kv2ColorPrimariesUnknown = 0, Kv2ColorPrimariesBt709 = 1, Kv2ColorPrimariesBt470 = 2,
    Kv2ColorPrimariesBt601_625 = 3, Kv2ColorPrimariesBt601_525 = 4, Kv2ColorPrimariesBt2020 = 6,
    Kv2ColorPrimariesSmpteRp431 = 7, Kv2ColorPrimariesSmpteRp432 = 8, Kv2ColorPrimariesRgb = 0x81,
    Kv2ColorPrimariesOther = 0xFF);

C2_ENUM(KvColorMatrix, uint32_t,
    KvColorMatrixUnknown = 0, KvColorMatrixBt709 = 1, KvColorMatrixFcc47 = 2, KvColorMatrixBt601 = 3,
    KvColorMatrixSmpte240m = 4, KvColorMatrixBt2020 = 5, KvColorMatrixBt2020Const = 6, KvColorMatrixOther = 0xFF);

C2_ENUM(KvColorTransfer, uint32_t,
    Kv2ColorTransferUnknown = 0, Kv2ColorTransferLinear = 1, Kv2ColorTransferSrgb = 2, Kv2ColorTransfer170m = 3,
    Kv2ColorTransferGamma22 = 4, Kv2ColorTransferGamma28 = 5, Kv2ColorTransferSmpte2084 = 6, Kv2ColorTransferHlg = 7,
    Kv2ColorTransferSmpte240m = 0x40, Kv2ColorTransferXVYCC = 0x41, Kv2ColorTransferBt1361 = 0x42,
    Kv2ColorTransferSmpte428 = 0x43, Kv2ColorTransferOther = 0xFF);

C2_ENUM(KvColorRange, uint32_t, Kv2ColorRangeUnknown = 0, Kv2ColorRangeFull = 1, Kv2ColorRangeLimited = 2);
// clang-format on

// A value without a name prints as "?? (0x...)". That text lasts until the same thread asks the same overload for
// another such value.
const char* Str(VideoProfileType value);
const char* Str(VideoLevelType value);
const char* Str(IntraRefreshType value);
const char* Str(RotationType value);
const char* Str(BitRateMode value);
const char* Str(KVBitRateMode value);
const char* Str(KVBlurMode value);
const char* Str(SliceMode value);
const char* Str(PictureOrder value);
const char* Str(KVDeblockFilter value);
const char* Str(KVMirrorType value);
const char* Str(InterlaceType value);
const char* Str(HdrFlags value);
const char* Str(CSCMode value);
const char* Str(IntraRefreshMode value);

}  // namespace kv2

template <>
struct C2Enumerators<kv2::KVBlurMode> {
    using enum kv2::KVBlurMode;
    static constexpr std::array kList{C2_ENUMERATOR(DISABLE), C2_ENUMERATOR(MANUAL), C2_ENUMERATOR(AUTO)};
};
