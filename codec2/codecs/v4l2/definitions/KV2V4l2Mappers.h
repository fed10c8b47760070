// Translation between the driver's values and the framework's. `find` reads a table from left to right, `findKey`
// from right to left; of several rows that match, the first one wins.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "C2Enums.h"
#include "KV2V4l2Types.h"
#include "KV2VendorEnums.h"
#include "LookupTable.h"
#include "MediaTypes.h"
#include "PixFormat.h"

namespace kv2::v4l2 {

struct KV2PixFmtMapper {
    static constexpr auto kMap = makeTable<uint32_t, PixFmtV4L2>({
        {PixFormat::NV12_PKCM, PixFmtV4L2::NV12_PKCM},
        {PixFormat::NV12, PixFmtV4L2::NV12_KORIN},
        {PixFormat::TP10_PKCM, PixFmtV4L2::TP10_PKCM},
        {PixFormat::P010, PixFmtV4L2::P010_KORIN},
        {PixFormat::NV12_FLEX, PixFmtV4L2::NV12_KORIN},
        {PixFormat::NV12_FLEX_2, PixFmtV4L2::NV12_KORIN},
        {PixFormat::NV12_FLEX_4, PixFmtV4L2::NV12_KORIN},
        {PixFormat::NV12_FLEX_8, PixFmtV4L2::NV12_KORIN},
        {PixFormat::NV12_PKCM_FLEX, PixFmtV4L2::NV12_PKCM},
        {PixFormat::NV12_PKCM_FLEX_2, PixFmtV4L2::NV12_PKCM},
        {PixFormat::NV12_PKCM_FLEX_4, PixFmtV4L2::NV12_PKCM},
        {PixFormat::NV12_PKCM_FLEX_8, PixFmtV4L2::NV12_PKCM},
        {PixFormat::RGBA8888, PixFmtV4L2::RGBA8888},
        {PixFormat::RGBA8888_PKCM, PixFmtV4L2::RGBA8888_PKCM},
        {PixFormat::NV21, PixFmtV4L2::NV21},
    });
};

/// The only raw formats that a HEIC encoder codes, though the table has fourccs for more.
inline constexpr std::array kHeicPixelFormats{PixFormat::NV12, PixFormat::NV21, PixFormat::P010};

constexpr bool isHeicPixelFormat(uint32_t format) {
    return std::ranges::find(kHeicPixelFormats, format) != kHeicPixelFormats.end();
}

struct KV2VideoRotationMapper {
    static constexpr auto kMap = makeTable<RotationType, kv2::RotationType>({
        {RotationType::NONE, ROTATION_NONE},
        {RotationType::DEGREES_90, ROTATION_90},
        {RotationType::DEGREES_180, ROTATION_180},
        {RotationType::DEGREES_270, ROTATION_270},
    });
};

struct KV2RCModeMapper {
    static constexpr auto kMap = makeTable<BitRateMode, kv2::BitRateMode>({
        {BitRateMode::CBR, RC_MODE_CBR_CFR},
        {BitRateMode::CBR, RC_MODE_CBR_VFR},
        {BitRateMode::VBR, RC_MODE_VBR_CFR},
        {BitRateMode::VBR, RC_MODE_VBR_VFR},
        {BitRateMode::CQ, RC_MODE_CQ},
    });
};

struct KV2ExtRCModeMapper {
    static constexpr auto kMap = makeTable<BitRateMode, KVBitRateMode>({{BitRateMode::VBR, KV_RC_MODE_LEGACY_VBR_VFR}});
};

struct KV2SliceModeMapper {
    static constexpr auto kMap = makeTable<v4l2_mpeg_video_multi_slice_mode, SliceMode>({
        {V4L2_MPEG_VIDEO_MULTI_SLICE_MODE_SINGLE, SLICEMODE_DISABLE},
        {V4L2_MPEG_VIDEO_MULTI_SLICE_MODE_MAX_MB, SLICEMODE_MB_COUNT},
        {V4L2_MPEG_VIDEO_MULTI_SLICE_MODE_MAX_BYTES, SLICEMODE_BYTE_COUNT},
    });
};

struct KV2InterlacedTypeMapper {
    static constexpr auto kMap = makeTable<InterlaceType, kv2::InterlaceType>({
        {InterlaceType::NO_INFO, INTERLACE_NONE},
        {InterlaceType::PROGRESSIVE, INTERLACE_NONE},
        {InterlaceType::MBAFF, INTERLACE_NONE},
        {InterlaceType::INTERLEAVE_TOP_FIRST, INTERLACE_INTERLEAVED_TOP_FIRST},
        {InterlaceType::INTERLEAVE_BOTTOM_FIRST, INTERLACE_INTERLEAVED_BOTTOM_FIRST},
        {InterlaceType::FIELD_TOP_FIRST, INTERLACE_FIELD_TOP_FIRST},
        {InterlaceType::FIELD_BOTTOM_FIRST, INTERLACE_FIELD_BOTTOM_FIRST},
    });
};

struct KV2IRTypeMapper {
    static constexpr auto kMap = makeTable<IntraRefreshType, IntraRefreshMode>({
        {IntraRefreshType::RANDOM, INTRA_REFRESH_RANDOM},
        {IntraRefreshType::CYCLIC, INTRA_REFRESH_CYCLIC},
    });
};

/// The control that holds a codec's profile.
struct KV2V4L2ProfileIdMapper {
    static constexpr auto kMap = makeTable<CompressedFmt, uint32_t>({
        {CompressedFmt::H264, V4L2_CID_MPEG_VIDEO_H264_PROFILE},
        {CompressedFmt::HEVC, V4L2_CID_MPEG_VIDEO_HEVC_PROFILE},
        {CompressedFmt::VP9, V4L2_CID_MPEG_VIDEO_VP9_PROFILE},
        {CompressedFmt::HEIC, V4L2_CID_MPEG_VIDEO_HEVC_PROFILE},
        {CompressedFmt::AV1, V4L2_CID_MPEG_VIDEO_AV1_PROFILE},
    });
};

/// The control that holds a codec's level.
struct KV2V4L2LevelIdMapper {
    static constexpr auto kMap = makeTable<CompressedFmt, uint32_t>({
        {CompressedFmt::H264, V4L2_CID_MPEG_VIDEO_H264_LEVEL},
        {CompressedFmt::HEVC, V4L2_CID_MPEG_VIDEO_HEVC_LEVEL},
        {CompressedFmt::VP9, V4L2_CID_MPEG_VIDEO_VP9_LEVEL},
        {CompressedFmt::HEIC, V4L2_CID_MPEG_VIDEO_HEVC_LEVEL},
        {CompressedFmt::AV1, V4L2_CID_MPEG_VIDEO_AV1_LEVEL},
    });
};

/// An entry in the menu of a codec's profile control. HEIC uses those of HEVC.
struct DriverProfile {
    CompressedFmt codec;
    uint32_t value;

    bool operator==(const DriverProfile&) const = default;
};

struct KV2V4L2ProfileMapper {
    static constexpr auto kMap = makeTable<VideoProfileType, DriverProfile>({
        {AVC_PROFILE_BASELINE, {CompressedFmt::H264, V4L2_MPEG_VIDEO_H264_PROFILE_BASELINE}},
        {AVC_PROFILE_CONSTRAINT_BASELINE, {CompressedFmt::H264, V4L2_MPEG_VIDEO_H264_PROFILE_CONSTRAINED_BASELINE}},
        {AVC_PROFILE_CONSTRAINT_HIGH, {CompressedFmt::H264, V4L2_MPEG_VIDEO_H264_PROFILE_CONSTRAINED_HIGH}},
        {AVC_PROFILE_MAIN, {CompressedFmt::H264, V4L2_MPEG_VIDEO_H264_PROFILE_MAIN}},
        {AVC_PROFILE_HIGH, {CompressedFmt::H264, V4L2_MPEG_VIDEO_H264_PROFILE_HIGH}},
        {HEVC_PROFILE_MAIN, {CompressedFmt::HEVC, V4L2_MPEG_VIDEO_HEVC_PROFILE_MAIN}},
        {HEVC_PROFILE_MAIN10, {CompressedFmt::HEVC, V4L2_MPEG_VIDEO_HEVC_PROFILE_MAIN_10}},
        {HEVC_PROFILE_MAIN_STILL_PIC, {CompressedFmt::HEVC, V4L2_MPEG_VIDEO_HEVC_PROFILE_MAIN_STILL_PICTURE}},
        {HEVC_PROFILE_MAIN10_STILL_PIC, {CompressedFmt::HEVC, V4L2_MPEG_ZDRV_HEVC_PROFILE_MAIN_10_STILL_PICTURE}},
        {VP9_PROFILE_0, {CompressedFmt::VP9, V4L2_MPEG_VIDEO_VP9_PROFILE_0}},
        {VP9_PROFILE_1, {CompressedFmt::VP9, V4L2_MPEG_VIDEO_VP9_PROFILE_1}},
        {VP9_PROFILE_2, {CompressedFmt::VP9, V4L2_MPEG_VIDEO_VP9_PROFILE_2}},
        {VP9_PROFILE_3, {CompressedFmt::VP9, V4L2_MPEG_VIDEO_VP9_PROFILE_3}},
        {AV1_PROFILE_0, {CompressedFmt::AV1, 0}},
        {AV1_PROFILE_1, {CompressedFmt::AV1, 1}},
        {AV1_PROFILE_2, {CompressedFmt::AV1, 2}},
    });
};

/// An entry in the menu of a codec's level control. HEIC uses those of HEVC.
struct DriverLevel {
    CompressedFmt codec;
    uint32_t tier;  ///< 0 for every codec but HEVC
    uint32_t value;

    bool operator==(const DriverLevel&) const = default;
};

struct KV2V4L2LevelMapper {
    static constexpr size_t kLevelCount = 84;

    static constexpr auto kMap = [] {
        LookupTable<VideoLevelType, DriverLevel, kLevelCount> table{};
        size_t count = 0;
        const auto addRun = [&](uint32_t first, uint32_t last, DriverLevel level) {
            for (uint32_t key = first; key <= last; ++key, ++level.value) {
                table.rows.at(count++) = {VideoLevelType{key}, level};
            }
        };
        addRun(AVC_LEVEL_1, AVC_LEVEL_6_2, {CompressedFmt::H264});
        addRun(HEVC_MAIN_TIER_LEVEL_1, HEVC_MAIN_TIER_LEVEL_6_2, {CompressedFmt::HEVC, V4L2_MPEG_VIDEO_HEVC_TIER_MAIN});
        addRun(HEVC_HIGH_TIER_LEVEL_1, HEVC_HIGH_TIER_LEVEL_3_1, {CompressedFmt::HEVC, V4L2_MPEG_VIDEO_HEVC_TIER_HIGH});
        addRun(HEVC_HIGH_TIER_LEVEL_4, HEVC_HIGH_TIER_LEVEL_6_2,
               {CompressedFmt::HEVC, V4L2_MPEG_VIDEO_HEVC_TIER_HIGH, V4L2_MPEG_VIDEO_HEVC_LEVEL_4});
        addRun(VP9_LEVEL_1, VP9_LEVEL_6_2, {CompressedFmt::VP9});
        addRun(AV1_LEVEL_2, AV1_LEVEL_7_3, {CompressedFmt::AV1});
        return table;
    }();
    static_assert(kMap.rows.back().key == AV1_LEVEL_7_3);
};

namespace ColorAspects {

inline constexpr auto kV4l2ToC2ColorPrimariesMap = makeTable<Primaries, C2Color::primaries_t>({
    {Primaries::DEFAULT, C2Color::PRIMARIES_UNSPECIFIED},
    {Primaries::BT709_5, C2Color::PRIMARIES_BT709},
    {Primaries::BT470_6_M, C2Color::PRIMARIES_BT470_M},
    {Primaries::BT601_6_625, C2Color::PRIMARIES_BT601_625},
    {Primaries::BT601_6_525, C2Color::PRIMARIES_BT601_525},
    {Primaries::SMPTE_240M, C2Color::PRIMARIES_BT601_525},
    {Primaries::GENERIC_FILM, C2Color::PRIMARIES_GENERIC_FILM},
    {Primaries::BT2020, C2Color::PRIMARIES_BT2020},
    {Primaries::SMPTE_RP431, C2Color::PRIMARIES_RP431},
    {Primaries::SMPTE_EG432, C2Color::PRIMARIES_RP432},
    {Primaries::EBU3213, C2Color::PRIMARIES_EBU3213},
});

inline constexpr auto kV4l2ToC2ColorTransferMap = makeTable<Transfer, C2Color::transfer_t>({
    {Transfer::DEFAULT, C2Color::TRANSFER_UNSPECIFIED},
    {Transfer::BT709_5, C2Color::TRANSFER_170M},
    {Transfer::BT_470_6_M, C2Color::TRANSFER_GAMMA22},
    {Transfer::BT_470_6_BG, C2Color::TRANSFER_GAMMA28},
    {Transfer::BT601_6_625, C2Color::TRANSFER_170M},
    {Transfer::SMPTE_240M, C2Color::TRANSFER_240M},
    {Transfer::LINEAR, C2Color::TRANSFER_LINEAR},
    {Transfer::XVYCC, C2Color::TRANSFER_XVYCC},
    {Transfer::BT_1361, C2Color::TRANSFER_BT1361},
    {Transfer::SRGB, C2Color::TRANSFER_SRGB},
    {Transfer::BT_2020, C2Color::TRANSFER_170M},
    {Transfer::SMPTE_ST2084, C2Color::TRANSFER_ST2084},
    {Transfer::SMPTE_ST428_1, C2Color::TRANSFER_ST428},
    {Transfer::HLG, C2Color::TRANSFER_HLG},
});

inline constexpr auto kV4l2ToC2ColorMatrixMap = makeTable<Matrix, C2Color::matrix_t>({
    {Matrix::DEFAULT, C2Color::MATRIX_UNSPECIFIED},
    {Matrix::RGB, C2Color::MATRIX_OTHER},
    {Matrix::BT_709_5, C2Color::MATRIX_BT709},
    {Matrix::FCC_47, C2Color::MATRIX_FCC47},
    {Matrix::BT601_6_625, C2Color::MATRIX_BT601},
    {Matrix::BT601_6_525, C2Color::MATRIX_BT601},
    {Matrix::SMPTE_240M, C2Color::MATRIX_240M},
    {Matrix::BT_2020, C2Color::MATRIX_BT2020},
    {Matrix::BT_2020_CONST, C2Color::MATRIX_BT2020_CONSTANT},
});

inline constexpr auto kV4l2ToC2ColorRangeMap = makeTable<Range, C2Color::range_t>({
    {Range::DEFAULT, C2Color::RANGE_UNSPECIFIED},
    {Range::LIMITED, C2Color::RANGE_LIMITED},
    {Range::FULL, C2Color::RANGE_FULL},
});

}  // namespace ColorAspects

/// The framework's picture-type bits for the driver's. The end of a picture is only ever told to the driver.
constexpr kv2::PictureType KV2MetaPictureType(MetadataPictureType bits) {
    constexpr uint32_t kIntra = kMetaPictureIdr | kMetaPictureI | kMetaPictureCra | kMetaPictureBla;
    uint32_t type = UNKNOWN_FRAME_TYPE;
    if (bits & kIntra) type |= I_FRAME_TYPE;
    if (bits & kMetaPictureP) type |= P_FRAME_TYPE;
    if (bits & kMetaPictureB) type |= B_FRAME_TYPE;
    if (bits & kMetaPictureNoShow) type |= NOSHOW_FRAME_TYPE;
    if (bits & kMetaPictureStart) type |= START_FRAME_TYPE;
    return kv2::PictureType{type};
}

struct CompressedPortProps {
    CompressedFmt fourcc;
    uint32_t value;
};

/// By coded media type, spelled exactly.
inline constexpr auto kindToCompressedFormatMap = makeTable<std::string_view, CompressedPortProps>({
    {kMediaTypeAvc, {CompressedFmt::H264, 8}},
    {kMediaTypeHevc, {CompressedFmt::HEVC, 8}},
    {kMediaTypeHeic, {CompressedFmt::HEIC, 8}},
    {kMediaTypeVp9, {CompressedFmt::VP9, 11}},
    {kMediaTypeAv1, {CompressedFmt::AV1, 11}},
});

/// The control that switches a kind of metadata on. Some kinds have none.
inline constexpr auto kExtradataControlMap = makeTable<ExtradataTypes, uint32_t>({
    {ExtradataTypes::LTRInfo, V4L2_CID_MPEG_ZDRV_METADATA_LTR_INFO},
    {ExtradataTypes::SeqHdrNal, V4L2_CID_MPEG_ZDRV_METADATA_SEQ_HEADER_NAL},
    {ExtradataTypes::DpbMisr, V4L2_CID_MPEG_ZDRV_METADATA_DPB_MISR},
    {ExtradataTypes::OpbMisr, V4L2_CID_MPEG_ZDRV_METADATA_OPB_MISR},
    {ExtradataTypes::Interlace, V4L2_CID_MPEG_ZDRV_METADATA_INTERLACE},
    {ExtradataTypes::ExtradataTS, V4L2_CID_MPEG_ZDRV_METADATA_TIMESTAMP},
    {ExtradataTypes::ConcealedMB, V4L2_CID_MPEG_ZDRV_METADATA_CONCEALED_MB_COUNT},
    {ExtradataTypes::HDRHist, V4L2_CID_MPEG_ZDRV_METADATA_HISTOGRAM},
    {ExtradataTypes::SEI_HDR, V4L2_CID_MPEG_ZDRV_METADATA_MASTERING_DISPLAY},
    {ExtradataTypes::SEI_CLL, V4L2_CID_MPEG_ZDRV_METADATA_CONTENT_LIGHT_LEVEL},
    {ExtradataTypes::Hdr10Plus, V4L2_CID_MPEG_ZDRV_METADATA_HDR10PLUS},
    {ExtradataTypes::DolbyRPU, V4L2_CID_MPEG_ZDRV_METADATA_DOLBY_RPU},
    {ExtradataTypes::NPX, V4L2_CID_MPEG_ZDRV_METADATA_NPX_STATS},
    {ExtradataTypes::BufferTag, V4L2_CID_MPEG_ZDRV_METADATA_BUFFER_TAG},
    {ExtradataTypes::SubFrameOutput, V4L2_CID_MPEG_ZDRV_METADATA_SUBFRAME_OUTPUT},
    {ExtradataTypes::AVG_QP, V4L2_CID_MPEG_ZDRV_METADATA_ENC_QP},
    {ExtradataTypes::ROI_QP, V4L2_CID_MPEG_ZDRV_METADATA_ROI_INFO},
    {ExtradataTypes::DpbTagList, V4L2_CID_MPEG_ZDRV_METADATA_DPB_TAG_LIST},
    {ExtradataTypes::FrameQP, V4L2_CID_MPEG_ZDRV_METADATA_DEC_QP},
    {ExtradataTypes::MaxNumReorderFrames, V4L2_CID_MPEG_ZDRV_METADATA_MAX_NUM_REORDER_FRAMES},
    {ExtradataTypes::FrameResolution, V4L2_CID_MPEG_ZDRV_METADATA_FRAME_RESOLUTION},
    {ExtradataTypes::OutBufFenceInfo, V4L2_CID_MPEG_ZDRV_METADATA_OUTBUF_FENCE},
    {ExtradataTypes::PictureTypeInfo, V4L2_CID_MPEG_ZDRV_METADATA_PICTURE_TYPE},
    {ExtradataTypes::SALIENCY_MAP, V4L2_CID_MPEG_ZDRV_METADATA_SALIENCY_INFO},
    {ExtradataTypes::TranscoderStatsInfo, V4L2_CID_MPEG_ZDRV_METADATA_TRANSCODER_STATS},
});

}  // namespace kv2::v4l2
