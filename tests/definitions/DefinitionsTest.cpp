#include <thread>

#include <gmock/gmock.h>

#include "KV2Utils.h"
#include "KV2V4l2Mappers.h"
#include "KV2VendorParams.h"

namespace kv2::test {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

/// "name type[extent]@offset:size" for each field.
std::string describe(const C2FieldList& fields) {
    std::string text;
    for (const C2FieldDescriptor& field : fields) {
        text +=
            formatText("%s %#x[%u]@%u:%u; ", field.name.c_str(), field.type, field.extent, field.offset, field.size);
    }
    return text;
}

/// The field list, then the size of the part before any flexible array. A member that no descriptor names shows in
/// the size.
template <class Struct>
std::string layoutOf() {
    return describe(Struct::FieldList()) + formatText("(%zu bytes)", kC2FixedSize<Struct>);
}

TEST(FieldLists, NameTypePlaceAndExtentOfEveryVendorField) {
    const std::pair<std::string, std::string> cases[] = {
        {layoutOf<C2PortConfigStruct>(), "(24 bytes)"},
        {layoutOf<C2PortConfigsStruct>(), "portConfigs 0x28002[0]@0:24; (0 bytes)"},
        {layoutOf<C2VideoInterlaceInfoStruct>(),
         "format 0x2[1]@0:4; color_format 0x2[1]@4:4; mbaff 0x2[1]@8:4; (12 bytes)"},
        {layoutOf<C2VideoLTRCountStruct>(), "num-ltr-frames 0x1[1]@0:4; (4 bytes)"},
        {layoutOf<C2VideoSliceSizeByteModeStruct>(), "resync-marker-spacing-bits 0x1[1]@0:4; (4 bytes)"},
        {layoutOf<C2VideoSliceSizeMBModeStruct>(), "spacing 0x1[1]@0:4; delivery-mode 0x1[1]@4:4; (8 bytes)"},
        {layoutOf<C2VideoROIRegionInfoStruct>(),
         "timestamp 0x4[1]@0:8; type 0x100[128]@8:1; rect-payload 0x100[128]@136:1; "
         "rect-payload-ext 0x100[128]@264:1; enable 0x1[1]@392:4; (408 bytes)"},
        {layoutOf<C2VideoFrameQPStruct>(), "value 0x1[1]@0:4; qpEnable 0x1[1]@4:4; (8 bytes)"},
        {layoutOf<C2VideoInitQPStruct>(),
         "qp-i 0x1[1]@0:4; qp-i-enable 0x1[1]@4:4; qp-p 0x1[1]@8:4; qp-p-enable 0x1[1]@12:4; qp-b 0x1[1]@16:4; "
         "qp-b-enable 0x1[1]@20:4; (24 bytes)"},
        {layoutOf<C2VideoLTRUseTypeStruct>(), "use-frame 0x1[1]@0:4; (4 bytes)"},
        {layoutOf<C2VideoLTRMarkTypeStruct>(), "mark-frame 0x1[1]@0:4; (4 bytes)"},
        {layoutOf<C2VideoROIMbmapInfoStruct>(), "mb_side_length 0x1[1]@0:4; qp_bias_map 0x101[0]@8:1; (8 bytes)"},
        {layoutOf<C2VideoCROPStruct>(),
         "left 0x2[1]@0:4; top 0x2[1]@4:4; displayWidth 0x2[1]@8:4; displayHeight 0x2[1]@12:4; width 0x2[1]@16:4; "
         "height 0x2[1]@20:4; frame_num 0x2[1]@24:4; bitDepth_y 0x2[1]@28:4; bitDepth_uv 0x2[1]@32:4; (36 bytes)"},
        {layoutOf<C2ConcealedMBInfoStruct>(), "numMbs 0x1[1]@0:4; counter 0x1[1]@4:4; (8 bytes)"},
        {layoutOf<C2NPXMetadataInfoStruct>(),
         "dataSize 0x2[1]@0:4; payload 0x101[1024]@4:1; flags 0x2[1]@1028:4; captureFrameRate 0x2[1]@1032:4; "
         "npxFrameRate 0x2[1]@1036:4; reserved 0x2[8]@1040:4; (1072 bytes)"},
        {layoutOf<C2HDRHistInfoStruct>(),
         "stats_info 0x2[1024]@0:4; stat_len 0x2[1]@4096:4; frame_type 0x2[1]@4100:4; display_width 0x2[1]@4104:4; "
         "display_height 0x2[1]@4108:4; decode_width 0x2[1]@4112:4; decode_height 0x2[1]@4116:4; "
         "reserved 0x2[12]@4120:4; (4168 bytes)"},
        {layoutOf<C2TranscoderStatsInfoStruct>(), "stats_info 0x2[32]@0:4; stat_len 0x2[1]@128:4; (136 bytes)"},
        {layoutOf<C2VideoPKCMStatsFieldStruct>(),
         "nCRStatsTile32 0x2[1]@0:4; nCRStatsTile64 0x2[1]@4:4; nCRStatsTile96 0x2[1]@8:4; "
         "nCRStatsTile128 0x2[1]@12:4; nCRStatsTile160 0x2[1]@16:4; nCRStatsTile192 0x2[1]@20:4; "
         "nCRStatsTile256 0x2[1]@24:4; (28 bytes)"},
        {layoutOf<C2VideoPKCMStatsStruct>(),
         "version 0x2[1]@0:4; bDataValid 0x101[1]@4:1; pkcmStats 0x2c017[1]@8:28; (36 bytes)"},
        {layoutOf<C2VideoExtaradataTSStruct>(), "timestamp 0x5[1]@0:8; (8 bytes)"},
        {layoutOf<C2VideoLTRInfoStruct>(), "counter 0x2[1]@0:4; ltr-use-mark 0x1[1]@4:4; (8 bytes)"},
        {layoutOf<C2VideoFrameQPInfoStruct>(),
         "frame_qp 0x2[1]@0:4; qp_sum 0x2[1]@4:4; skip_qp_sum 0x2[1]@8:4; skip_num_blocks 0x2[1]@12:4; "
         "total_num_blocks 0x2[1]@16:4; (20 bytes)"},
        {layoutOf<C2VideoChromaQPOffsetStruct>(), "value 0x1[1]@0:4; final_value 0x1[1]@4:4; (8 bytes)"},
        {layoutOf<C2VideoPictureOrderEnableStruct>(), "enable 0x1[1]@0:4; (4 bytes)"},
        {layoutOf<C2VideoIFramePeriodStruct>(), "intra-period 0x1[1]@0:4; (4 bytes)"},
        {layoutOf<C2VideoMirrorTypeStruct>(), "flip 0x2[1]@0:4; (4 bytes)"},
        {layoutOf<C2VideoBaseLayerStruct>(), "value 0x1[1]@0:4; (4 bytes)"},
        {layoutOf<C2VBVDelayStruct>(), "value 0x1[1]@0:4; (4 bytes)"},
        {layoutOf<C2VideoDownScalarStruct>(), "output-width 0x2[1]@0:4; output-height 0x2[1]@4:4; (8 bytes)"},
        {layoutOf<C2VideoLowLatencyStruct>(), "enable 0x1[1]@0:4; (4 bytes)"},
        {layoutOf<C2VideoTimerEnableStruct>(), "enable 0x1[1]@0:4; (16 bytes)"},
        {layoutOf<C2VideoRotationStruct>(), "angle 0x1[1]@0:4; (4 bytes)"},
        {layoutOf<C2VideoColorSpaceConversionStruct>(), "enable 0x1[1]@0:4; (4 bytes)"},
        {layoutOf<C2VideoAvgQPStruct>(), "frameQP 0x2[1]@0:4; (4 bytes)"},
        {layoutOf<C2VideoEncDTSStruct>(), "timestamp 0x5[1]@0:8; (8 bytes)"},
        {layoutOf<C2VideoBlurInfoStruct>(), "info 0x1[1]@0:4; (4 bytes)"},
        {layoutOf<C2VideoROIMapInfoStruct>(), "mb-cols 0x2[1]@0:4; mb-rows 0x2[1]@4:4; qp-map 0x101[0]@8:1; (8 bytes)"},
        {layoutOf<C2VideoSaliencyROIMapInfoStruct>(),
         "mb-cols 0x2[1]@0:4; mb-rows 0x2[1]@4:4; enc-width 0x2[1]@8:4; enc-height 0x2[1]@12:4; "
         "enc-format 0x100[128]@16:1; network-width 0x2[1]@144:4; network-height 0x2[1]@148:4; "
         "sal-map 0x101[0]@153:1; (153 bytes)"},
        {layoutOf<C2VTDriverVersionCapsInfoStruct>(), "number 0x1[1]@0:4; (4 bytes)"},
        {layoutOf<C2LTRMaxCountCapsInfoStruct>(), "max-count 0x1[1]@0:4; (4 bytes)"},
        {layoutOf<C2PreprocMaxDownScaleFactorCapsInfoStruct>(), "max-downscale-factor 0x1[1]@0:4; (4 bytes)"},
        {layoutOf<C2PreprocRotationCapsInfoStruct>(), "rotation 0x1[1]@0:4; (4 bytes)"},
        {layoutOf<C2MaxTemporalLayersCapsInfoStruct>(), "max-p-count 0x1[1]@0:4; max-b-count 0x1[1]@4:4; (8 bytes)"},
        {layoutOf<C2VTDriverVersionDecCapsInfoStruct>(), "number 0x1[1]@0:4; (4 bytes)"},
        {layoutOf<C2DynamicFrameRateStruct>(), "frame-rate 0x1[1]@0:4; (4 bytes)"},
        {layoutOf<C2TemporalLayerBitrateStruct>(),
         "layerCount 0x2[1]@0:4; distributionEnabled 0x2[1]@4:4; layerBitrates 0x2[6]@8:4; (32 bytes)"},
        {layoutOf<C2VideoContentAdaptiveCodingStruct>(), "value 0x1[1]@0:4; (4 bytes)"},
        {layoutOf<C2NalLengthBitStreamStruct>(), "num-bytes 0x1[1]@0:4; (4 bytes)"},
        {layoutOf<C2VideoBufferTagStruct>(), "tag 0x5[1]@0:8; tag2 0x5[1]@8:8; (24 bytes)"},
        {layoutOf<C2VideoDpbTagListStruct>(), "count 0x2[1]@0:4; ref-list 0x5[16]@8:8; (136 bytes)"},
        {layoutOf<C2FrameResolutionInfoStruct>(), "frame_width 0x2[1]@0:4; frame_height 0x2[1]@4:4; (8 bytes)"},
        {layoutOf<C2PictureTypeInfoStruct>(), "picture_type 0x2[1]@0:4; (4 bytes)"},
    };
    EXPECT_EQ(std::size(cases), 52U);
    for (const auto& [layout, expected] : cases) EXPECT_EQ(layout, expected);
}

TEST(FieldLists, ASaliencyMapSizedFromItsDescriptorKeepsEveryElement) {
    using Map = C2VideoSaliencyROIMapInfo::output;
    const uint32_t start = C2VideoSaliencyROIMapInfoStruct::FieldList().back().offset;
    const std::vector<uint8_t> blocks{1, 2, 3, 4, 5};
    std::vector<uint8_t> payload(start + blocks.size());
    payload[0] = 5;    // columns
    payload[4] = 1;    // rows
    payload[152] = 1;  // no block map
    std::ranges::copy(blocks, payload.begin() + start);

    const auto made = C2Param::Make(Map::kIndex, payload);
    const Map* map = Map::From(made.get());
    ASSERT_NE(map, nullptr);
    EXPECT_THAT(map->elements(), ElementsAre(1, 2, 3, 4, 5));
    EXPECT_EQ(map->omitBlockMap, 1);

    const auto built = Map::MakeFrom(blocks, {.mbCols = 5, .mbRows = 1});
    built->fields() = {.mbCols = 5, .mbRows = 1, .omitBlockMap = 1};
    EXPECT_EQ(built->size(), made->size());
    EXPECT_TRUE(*built == *made);
}

TEST(FieldLists, PublishEnumeratorsInDeclarationOrder) {
    EXPECT_THAT(C2VideoMirrorTypeStruct::FieldList().at(0).namedValues,
                ElementsAre(Pair("Kv2MirrorNone", 0), Pair("Kv2MirrorVertical", 1), Pair("Kv2MirrorHorizontal", 2),
                            Pair("Kv2MirrorBoth", 3), Pair("Kv2MirrorKhronosExtensions", 0x6F000000),
                            Pair("Kv2MirrorVendorStartUnused", 0x7F000000), Pair("Kv2MirrorMax", 0x7FFFFFFF)));
    EXPECT_THAT(C2FieldDescriptor::namedValuesFor<KVBlurMode>(),
                ElementsAre(Pair("DISABLE", 0), Pair("MANUAL", 1), Pair("AUTO", 2)));
    EXPECT_THAT(C2FieldDescriptor::namedValuesFor<RotationType>().back(), Pair("ROTATION_MAX", 0xFFFFFFFF));
}

TEST(Names, OfKnownAndUnknownValues) {
    using v4l2::V4l2Types;
    const std::pair<std::string, std::string> cases[] = {
        {Str(v4l2::PortType{14}), "IN_META"},
        {Str(v4l2::PortType{11}), "?"},
        {Str(v4l2::PortType{15}), "?"},
        {Str(v4l2::PortType{8}), "?"},
        {Str(v4l2::BitRateMode{3}), "??"},
        {Str(v4l2::ExtradataTypes{28}), "OutBufFenceInfo"},
        {Str(v4l2::METADATA_PICTURE_TYPE), "?"},
        {Str(v4l2::ColorAspects::Matrix{3}), "601_6_625"},
        {Str(v4l2::ColorAspects::Matrix{1}), "?"},
        {V4l2TypeToStr(V4l2Types{2}, v4l2_fourcc('Z', '1', '0', 'C')), "V4L2_TP10_PKCM"},
        {V4l2TypeToStr(V4l2Types{3}, 0x990A8C), "V4L2_CID_MPEG_VIDEO_H264_HIER_CODING_L5_BR"},
        {V4l2TypeToStr(V4l2Types{3}, 0x992031), "V4L2_CID_MPEG_VIDEO_AV1_PROFILE"},
        {V4l2TypeToStr(V4l2Types{3}, 0x992038), "?"},
        {V4l2TypeToStr(V4l2Types{5}, 9), "?"},
        {V4l2TypeToStr(V4l2Types{6}, 9), "?"},
        {Str(VideoProfileType{0x5003}), "?? (0x5003)"},
        {Str(VideoLevelType{0x70000104}), "High 3.1"},
        {Str(VideoLevelType{0x6100}), "High 4.0"},
        {Str(VideoLevelType{0x9017}), "7.3"},
        {Str(VideoLevelType{0x5014}), "?? (0x5014)"},
        {Str(HdrFlags{7}), "hdr-disable"},
        {Str(HdrFlags{4}), "?? (0x4)"},
        {Str(CSCMode{3}), "?? (0x3)"},
        {Str(ROTATION_MAX), "?? (0xFFFFFFFF)"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(name, expected);
}

TEST(Names, UnknownValueTextSurvivesOtherThreadsAndOtherEnumerations) {
    const char* text = Str(CSCMode{3});
    std::thread([] { Str(CSCMode{5}); }).join();
    Str(SliceMode{9});
    EXPECT_STREQ(text, "?? (0x3)");
}

TEST(Mappers, FirstRowWinsInBothDirections) {
    using namespace v4l2;
    EXPECT_EQ(KV2PixFmtMapper::kMap.find(0x128), PixFmtV4L2::NV12_PKCM);
    EXPECT_EQ(KV2PixFmtMapper::kMap.findKey(PixFmtV4L2::NV12_PKCM), 0x7FA30C06U);
    EXPECT_EQ(KV2PixFmtMapper::kMap.findKey(PixFmtV4L2::NV12_KORIN), 0x7FA30C04U);
    EXPECT_EQ(KV2RCModeMapper::kMap.find(v4l2::BitRateMode::CBR), RC_MODE_CBR_CFR);
    EXPECT_EQ(KV2RCModeMapper::kMap.find(v4l2::BitRateMode::VBR), RC_MODE_VBR_CFR);
    EXPECT_EQ(KV2RCModeMapper::kMap.findKey(RC_MODE_CBR_VFR), v4l2::BitRateMode::CBR);
    EXPECT_EQ(KV2RCModeMapper::kMap.findKey(RC_MODE_VBR_VFR), v4l2::BitRateMode::VBR);
    EXPECT_EQ(KV2RCModeMapper::kMap.findKey(RC_MODE_EXT_DISABLE), std::nullopt);
    EXPECT_EQ(kindToCompressedFormatMap.find("VIDEO/AVC").has_value(), false);
}

TEST(Mappers, ProfilesAndLevelsMeetTheDriversMenus) {
    using namespace v4l2;
    EXPECT_EQ(KV2V4L2ProfileMapper::kMap.findKey({CompressedFmt::HEVC, 2}), VideoProfileType{0x6001});
    EXPECT_EQ(KV2V4L2ProfileMapper::kMap.findKey({CompressedFmt::H264, 17}), VideoProfileType{0x5006});

    const std::pair<uint32_t, DriverLevel> levels[] = {
        {0x5013, {CompressedFmt::H264, 0, 19}},    {0x600C, {CompressedFmt::HEVC, 0, 12}},
        {0x70000104, {CompressedFmt::HEVC, 1, 4}}, {0x6103, {CompressedFmt::HEVC, 1, 8}},
        {0x700D, {CompressedFmt::VP9, 0, 13}},     {0x9017, {CompressedFmt::AV1, 0, 23}},
    };
    for (const auto& [level, driverLevel] : levels) {
        EXPECT_EQ(KV2V4L2LevelMapper::kMap.find(VideoLevelType{level}), driverLevel) << level;
        EXPECT_EQ(KV2V4L2LevelMapper::kMap.findKey(driverLevel), VideoLevelType{level});
    }
    EXPECT_FALSE(KV2V4L2LevelMapper::kMap.find(VideoLevelType{0x5014}));
}

template <class Table>
std::string numbersOf(const Table& table) {
    std::string text;
    for (const auto& row : table.rows)
        text += formatText("%X>%X ", v4l2::raw(row.key), static_cast<uint32_t>(row.value));
    return text;
}

TEST(Mappers, NamedConstantsHaveTheDriversNumbers) {
    using namespace v4l2::ColorAspects;
    EXPECT_EQ(numbersOf(kV4l2ToC2ColorPrimariesMap), "0>0 3>1 5>2 6>3 1>4 2>4 65>5 A>6 C>7 66>8 67>9 ");
    EXPECT_EQ(numbersOf(kV4l2ToC2ColorTransferMap),
              "0>0 1>3 C9>4 CA>5 CB>3 4>40 CC>1 CD>41 CE>42 2>2 CF>3 7>6 D0>43 D1>7 ");
    EXPECT_EQ(numbersOf(kV4l2ToC2ColorMatrixMap), "0>0 F1>FF 2>1 F2>2 3>3 1>3 8>4 6>5 7>6 ");
    EXPECT_EQ(numbersOf(v4l2::kExtradataControlMap),
              "10>992013 14>992014 15>992015 16>992016 11>992017 F>992021 D>992018 E>992019 4>99201A 5>99201B "
              "9>99201C A>992040 C>99201D 18>99201E 17>99201F 6>992022 B>992020 19>99202B 13>99202E 1A>992030 "
              "1B>992024 1C>992038 1D>99203B 1E>992026 1F>992027 ");
}

TEST(Mappers, EachPictureTypeBitFindsItsCounterpart) {
    const uint32_t byBit[] = {0x1, 0x2, 0x4, 0x1, 0x1, 0x1, 0x8, 0x10, 0};
    for (size_t bit = 0; bit < std::size(byBit); ++bit) {
        EXPECT_EQ(v4l2::KV2MetaPictureType(v4l2::MetadataPictureType{1U << bit}), byBit[bit]) << bit;
    }
}

}  // namespace
}  // namespace kv2::test
