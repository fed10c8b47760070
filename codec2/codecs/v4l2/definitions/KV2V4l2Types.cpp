/*
 * Turns the enumerations of the V4L2 layer, and a few of the kernel's own, into short texts for
 * the log. Each Str overload owns a constant table that makeNames builds at compile time, looks
 * its argument up there and answers a fixed marker when no row matches, so a caller has no failure
 * to handle. V4l2TypeToStr sits on top: it takes a bare number with a tag for its kind and hands
 * it to the overload for that kind. Calls share no state that changes, so they need no order among
 * themselves.
 */
#include "KV2V4l2Types.h"

#include "LookupTable.h"

/// A row for a value that prints as it is spelled.
#define KV2_NAMED(name) {name, #name}

namespace kv2::v4l2 {

// The using enum line lets a row say KV2_NAMED(OUT): the macro uses the bare enumerator as the key
// and its spelling as the text. Renaming an enumerator therefore changes the log as well. Buffer
// type 9, V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE, is the key OUT and prints as "OUT".
const char* Str(PortType value) {
    using enum PortType;
    // The table is a constant with static storage, so nothing is built when the function runs, and
    // makeNames has to stay usable in a constant expression. The texts are string literals: the
    // pointer handed back stays valid after the call and must not be freed.
    static constexpr auto kNames = makeNames<PortType>({
        KV2_NAMED(OUT),
        KV2_NAMED(IN),
        KV2_NAMED(OUT_META),
        KV2_NAMED(IN_META),
    });
    // A lookup that finds nothing gives an empty result, which value_or replaces by the marker.
    // The caller thus gets a printable text for numbers outside the enumeration too.
    return kNames.find(value).value_or("?");
}

// The H264 rows print as bare enumerator names, the others with V4L2_PIX_FMT_ written out, so a
// search through the log has to allow for both forms.
const char* Str(CompressedFmt value) {
    using enum CompressedFmt;
    // The keys are fourcc codes, four characters packed with the first in the lowest byte. H264 is
    // 'H', '2', '6', '4', which makes 0x34363248.
    static constexpr auto kNames = makeNames<CompressedFmt>({
        KV2_NAMED(H264),
        KV2_NAMED(H264_MVC),
        {HEVC, "V4L2_PIX_FMT_HEVC"},
        {HEIC, "V4L2_PIX_FMT_HEIC"},
        {VP9, "V4L2_PIX_FMT_VP9"},
        {AV1, "V4L2_PIX_FMT_AV1"},
    });
    return kNames.find(value).value_or("?");
}

// The texts are V4L2_ followed by the enumerator's name and not the name of the kernel constant:
// V4L2_PIX_FMT_NV12 prints as "V4L2_NV12_KORIN". rawFormatName also ends here with whatever fourcc
// it was given, and a compressed format such as H264 has no row in this table.
const char* Str(PixFmtV4L2 value) {
    using enum PixFmtV4L2;
    static constexpr auto kNames = makeNames<PixFmtV4L2>({
        {NV12_KORIN, "V4L2_NV12_KORIN"},
        {NV21, "V4L2_NV21"},
        {P010_KORIN, "V4L2_P010_KORIN"},
        {NV12_PKCM, "V4L2_NV12_PKCM"},
        {TP10_PKCM, "V4L2_TP10_PKCM"},
        {RGBA8888, "V4L2_RGBA8888"},
        {RGBA8888_PKCM, "V4L2_RGBA8888_PKCM"},
    });
    return kNames.find(value).value_or("?");
}

// The IR- prefix sets these texts apart from those of IntraRefreshType, whose own RANDOM prints as
// "INTRA_REFRESH_RANDOM".
const char* Str(IntraRefresh value) {
    using enum IntraRefresh;
    static constexpr auto kNames = makeNames<IntraRefresh>({{NONE, "IR-NONE"}, {RANDOM, "IR-RANDOM"}});
    return kNames.find(value).value_or("?");
}

// The V4L2_ prefix tells this apart from kv2::Str(PictureOrder), which prints "Display-order" and
// "Decode-order" for the vendor layer's setting.
const char* Str(OutputOrder value) {
    using enum OutputOrder;
    static constexpr auto kNames =
        makeNames<OutputOrder>({{DISPLAY, "V4L2_DISPLAY_ORDER"}, {DECODER, "V4L2_DECODER_ORDER"}});
    return kNames.find(value).value_or("?");
}

// The enclosing kv2 namespace has another BitRateMode with its own Str. The v4l2:: in each text
// shows which of the two a log line is about.
const char* Str(BitRateMode value) {
    using enum BitRateMode;
    static constexpr auto kNames = makeNames<BitRateMode>({
        {VBR, "v4l2::VBR"},
        {CBR, "v4l2::CBR"},
        {CQ, "v4l2::CQ"},
        {LOSSLESS, "v4l2::LOSSLESS"},
    });
    // Some overloads answer two question marks and others one, so code that tests a text for a
    // miss has to accept both.
    return kNames.find(value).value_or("??");
}

// The kernel numbers these modes 0, 1 and 2 in the order of the rows, so a control value of 1
// prints as "level_limit".
const char* Str(FrameSkipMode value) {
    using enum FrameSkipMode;
    static constexpr auto kNames =
        makeNames<FrameSkipMode>({{DISABLE, "Disable"}, {LEVEL_LIMIT, "level_limit"}, {BUF_LIMIT, "buf_limit"}});
    return kNames.find(value).value_or("??");
}

// The argument is the kernel's own C enum, whose enumerators are visible without a using enum
// line. The type lives in the global namespace, so argument-dependent lookup does not lead to this
// overload: a caller outside kv2::v4l2 has to qualify the call.
const char* Str(v4l2_mpeg_video_multi_slice_mode value) {
    static constexpr auto kNames = makeNames<v4l2_mpeg_video_multi_slice_mode>(
        {{V4L2_MPEG_VIDEO_MULTI_SLICE_MODE_SINGLE, "SLICE_MODE_SINGLE"},
         {V4L2_MPEG_VIDEO_MULTI_SLICE_MODE_MAX_MB, "SLICE_MODE_MAX_MB"},
         {V4L2_MPEG_VIDEO_MULTI_SLICE_MODE_MAX_BYTES, "SLICE_MODE_MAX_BYTES"}});
    return kNames.find(value).value_or("?");
}

// A using enum line reaches no further than its function body. That is why DISABLE and ENABLE can
// be written bare here although DecodeSliceMode, FrameSkipMode and KVBlurMode have a DISABLE too.
const char* Str(LowLatencyMode value) {
    using enum LowLatencyMode;
    static constexpr auto kNames =
        makeNames<LowLatencyMode>({{DISABLE, "LOWLATENCY_DISABLE"}, {ENABLE, "LOWLATENCY_ENABLE"}});
    return kNames.find(value).value_or("?");
}

const char* Str(DecodeSliceMode value) {
    using enum DecodeSliceMode;
    static constexpr auto kNames =
        makeNames<DecodeSliceMode>({{DISABLE, "DECODE_SLICE_MODE_DISABLE"}, {ENABLE, "DECODE_SLICE_MODE_ENABLE"}});
    return kNames.find(value).value_or("?");
}

// The last row is written out because its text has hyphens, which KV2_NAMED cannot produce from an
// identifier.
const char* Str(DeblockFilter value) {
    using enum DeblockFilter;
    static constexpr auto kNames = makeNames<DeblockFilter>(
        {KV2_NAMED(ENABLED), KV2_NAMED(DISABLED), {DISABLED_AT_SLICE_BOUNDARY, "DISABLED-AT-SLICE-BOUNDARY"}});
    return kNames.find(value).value_or("?");
}

const char* Str(KVBlurMode value) {
    using enum KVBlurMode;
    static constexpr auto kNames = makeNames<KVBlurMode>({KV2_NAMED(AUTO), KV2_NAMED(MANUAL), KV2_NAMED(DISABLE)});
    return kNames.find(value).value_or("?");
}

// This is a global kernel enum as well, with CAVLC as 0 and CABAC as 1, so a control left at zero
// prints as "ENTROPY_MODE_CAVLC".
const char* Str(v4l2_mpeg_video_h264_entropy_mode value) {
    static constexpr auto kNames =
        makeNames<v4l2_mpeg_video_h264_entropy_mode>({{V4L2_MPEG_VIDEO_H264_ENTROPY_MODE_CAVLC, "ENTROPY_MODE_CAVLC"},
                                                      {V4L2_MPEG_VIDEO_H264_ENTROPY_MODE_CABAC, "ENTROPY_MODE_CABAC"}});
    return kNames.find(value).value_or("?");
}

// Value 0 still reads as progressive but carries the "(no info)" tail, which lets the log tell a
// frame without interlace information from one that was marked progressive.
const char* Str(InterlaceType value) {
    using enum InterlaceType;
    static constexpr auto kNames = makeNames<InterlaceType>({
        {NO_INFO, "V4L2_PROGRESSIVE(no info)"},
        {PROGRESSIVE, "V4L2_PROGRESSIVE"},
        {MBAFF, "V4L2_MBAFF"},
        {INTERLEAVE_TOP_FIRST, "V4L2_INTERLEAVE_TOP_FIRST"},
        {INTERLEAVE_BOTTOM_FIRST, "V4L2_INTERLEAVE_BOTTOM_FIRST"},
        {FIELD_TOP_FIRST, "V4L2_FIELD_TOP_FIRST"},
        {FIELD_BOTTOM_FIRST, "V4L2_FIELD_BOTTOM_FIRST"},
    });
    return kNames.find(value).value_or("??");
}

// The keys are single bits of the flags word of a V4L2 buffer: 0x8, 0x10 and 0x20. The lookup
// compares the whole value, so a caller has to mask the flags down to one of these bits first.
// Flags of 0x9, a key frame that is also mapped, match no row.
const char* Str(PictureType value) {
    using enum PictureType;
    static constexpr auto kNames = makeNames<PictureType>(
        {{KEYFRAME, "V4L2_BUF_FLAG_KEYFRAME"}, {PFRAME, "V4L2_BUF_FLAG_PFRAME"}, {BFRAME, "V4L2_BUF_FLAG_BFRAME"}});
    return kNames.find(value).value_or("??");
}

const char* Str(HierCodingType value) {
    using enum HierCodingType;
    static constexpr auto kNames = makeNames<HierCodingType>({{B, "HIER_CODING_TYPE_B"}, {P, "HIER_CODING_TYPE_P"}});
    return kNames.find(value).value_or("??");
}

const char* Str(IntraRefreshType value) {
    using enum IntraRefreshType;
    static constexpr auto kNames =
        makeNames<IntraRefreshType>({{RANDOM, "INTRA_REFRESH_RANDOM"}, {CYCLIC, "INTRA_REFRESH_CYCLIC"}});
    return kNames.find(value).value_or("??");
}

// Value 0, V4L2_EVENT_ALL, is what a program passes to unsubscribe from everything and not an
// event that arrives. Private events of a driver start at 0x08000000, and without a row of their
// own they print as the marker.
const char* Str(V4l2EventType value) {
    using enum V4l2EventType;
    static constexpr auto kNames = makeNames<V4l2EventType>({
        {ALL, "V4L2_EVENT_ALL"},
        {VSYNC, "V4L2_EVENT_VSYNC"},
        {EOS, "V4L2_EVENT_EOS"},
        {CTRL, "V4L2_EVENT_CTRL"},
        {FRAME_SYNC, "V4L2_EVENT_FRAME_SYNC"},
        {SOURCE_CHANGE, "V4L2_EVENT_SOURCE_CHANGE"},
        {MOTION_DET, "V4L2_EVENT_MOTION_DET"},
    });
    return kNames.find(value).value_or("?");
}

// The rows cover all 32 enumerators in their order. The static_assert in the header watches the
// enumerators and not these rows, so a kind that is added there needs a row here too, or the log
// shows only the marker.
const char* Str(ExtradataTypes value) {
    using enum ExtradataTypes;
    static constexpr auto kNames = makeNames<ExtradataTypes>({
        KV2_NAMED(NONE),
        KV2_NAMED(OUTPUT_CROP),
        KV2_NAMED(VUI),
        KV2_NAMED(VPX_COLOR),
        KV2_NAMED(SEI_HDR),
        KV2_NAMED(SEI_CLL),
        KV2_NAMED(AVG_QP),
        KV2_NAMED(EncDTS),
        KV2_NAMED(Hdr10),
        KV2_NAMED(Hdr10Plus),
        KV2_NAMED(DolbyRPU),
        KV2_NAMED(ROI_QP),
        KV2_NAMED(NPX),
        KV2_NAMED(ConcealedMB),
        KV2_NAMED(HDRHist),
        KV2_NAMED(ExtradataTS),
        KV2_NAMED(LTRInfo),
        KV2_NAMED(Interlace),
        KV2_NAMED(FrameRate),
        KV2_NAMED(FrameQP),
        KV2_NAMED(SeqHdrNal),
        KV2_NAMED(DpbMisr),
        KV2_NAMED(OpbMisr),
        KV2_NAMED(SubFrameOutput),
        KV2_NAMED(BufferTag),
        KV2_NAMED(DpbTagList),
        KV2_NAMED(MaxNumReorderFrames),
        KV2_NAMED(FrameResolution),
        KV2_NAMED(OutBufFenceInfo),
        KV2_NAMED(PictureTypeInfo),
        KV2_NAMED(SALIENCY_MAP),
        KV2_NAMED(TranscoderStatsInfo),
    });
    return kNames.find(value).value_or("?");
}

// These texts keep the METADATA_ prefix because it is part of the enumerators' names. It also
// separates them from the similar kinds in ExtradataTypes: METADATA_HDR10PLUS here, Hdr10Plus
// there.
const char* Str(MetadataType value) {
    static constexpr auto kNames = makeNames<MetadataType>({
        KV2_NAMED(METADATA_MAX_NUM_REORDER_FRAMES),
        KV2_NAMED(METADATA_LTR_MARK_USE_DETAILS),
        KV2_NAMED(METADATA_SEQ_HEADER_NAL),
        KV2_NAMED(METADATA_DPB_LUMA_CHROMA_MISR),
        KV2_NAMED(METADATA_OPB_LUMA_CHROMA_MISR),
        KV2_NAMED(METADATA_INTERLACE),
        KV2_NAMED(METADATA_TIMESTAMP),
        KV2_NAMED(METADATA_CONCEALED_MB_COUNT),
        KV2_NAMED(METADATA_HISTOGRAM_INFO),
        KV2_NAMED(METADATA_SEI_MASTERING_DISPLAY_COLOUR),
        KV2_NAMED(METADATA_SEI_CONTENT_LIGHT_LEVEL),
        KV2_NAMED(METADATA_HDR10PLUS),
        KV2_NAMED(METADATA_ZEL_STATS),
        KV2_NAMED(METADATA_BUFFER_TAG),
        KV2_NAMED(METADATA_SUBFRAME_OUTPUT),
        KV2_NAMED(METADATA_ENC_QP_METADATA),
        KV2_NAMED(METADATA_DEC_QP_METADATA),
        KV2_NAMED(METADATA_ROI_INFO),
        KV2_NAMED(METADATA_DPB_TAG_LIST),
        KV2_NAMED(METADATA_SALIENCY_INFO),
        KV2_NAMED(METADATA_FENCE),
    });
    return kNames.find(value).value_or("?");
}

// NOLINTNEXTLINE(readability-function-size): one table
const char* Str(V4l2ControlIdType value) {
    // The table is keyed by plain numbers because V4l2ControlIdType has no enumerators and the
    // V4L2_CID_ names are integer macros; keys of the enum type would need a cast in each row.
    // KV2_NAMED still yields the name and not its expansion, since the # operator takes its
    // argument unexpanded: V4L2_CID_HFLIP becomes the number 0x00980914 as key and
    // "V4L2_CID_HFLIP" as text. Passing the name through a second macro first would lose that.
    static constexpr auto kNames = makeNames<uint32_t>({
        KV2_NAMED(V4L2_CID_HFLIP),
        KV2_NAMED(V4L2_CID_VFLIP),
        KV2_NAMED(V4L2_CID_ROTATE),
        KV2_NAMED(V4L2_CID_MIN_BUFFERS_FOR_CAPTURE),
        KV2_NAMED(V4L2_CID_MIN_BUFFERS_FOR_OUTPUT),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_B_FRAMES),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_GOP_SIZE),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_BITRATE_MODE),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_BITRATE),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_BITRATE_PEAK),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_DECODER_SLICE_INTERFACE),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_FRAME_RC_ENABLE),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEADER_MODE),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_MULTI_SLICE_MAX_BYTES),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_MULTI_SLICE_MAX_MB),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_MULTI_SLICE_MODE),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_VBV_DELAY),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_FORCE_KEY_FRAME),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_BASELAYER_PRIORITY_ID),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_LTR_COUNT),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_FRAME_LTR_INDEX),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_USE_LTR_FRAMES),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_I_FRAME_QP),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_P_FRAME_QP),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_B_FRAME_QP),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_ENTROPY_MODE),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_LEVEL),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_LOOP_FILTER_ALPHA),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_LOOP_FILTER_BETA),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_LOOP_FILTER_MODE),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_PROFILE),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_HIERARCHICAL_CODING),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_HIERARCHICAL_CODING_TYPE),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_HIERARCHICAL_CODING_LAYER),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_CHROMA_QP_INDEX_OFFSET),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_I_FRAME_MIN_QP),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_I_FRAME_MAX_QP),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_P_FRAME_MIN_QP),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_P_FRAME_MAX_QP),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_B_FRAME_MIN_QP),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_B_FRAME_MAX_QP),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_HIER_CODING_L0_BR),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_HIER_CODING_L1_BR),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_HIER_CODING_L2_BR),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_HIER_CODING_L3_BR),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_HIER_CODING_L4_BR),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_H264_HIER_CODING_L5_BR),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_VP9_PROFILE),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_VP9_LEVEL),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_I_FRAME_QP),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_P_FRAME_QP),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_B_FRAME_QP),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_HIER_CODING_TYPE),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_HIER_CODING_LAYER),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_PROFILE),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_LEVEL),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_TIER),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_LOOP_FILTER_MODE),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_LF_BETA_OFFSET_DIV2),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_LF_TC_OFFSET_DIV2),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_WITHOUT_STARTCODE),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_SIZE_OF_LENGTH_FIELD),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_HIER_CODING_L0_BR),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_HIER_CODING_L1_BR),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_HIER_CODING_L2_BR),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_HIER_CODING_L3_BR),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_HIER_CODING_L4_BR),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_HIER_CODING_L5_BR),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_PREPEND_SPSPPS_TO_IDR),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_CONSTANT_QUALITY),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_FRAME_SKIP_MODE),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_I_FRAME_MIN_QP),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_I_FRAME_MAX_QP),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_P_FRAME_MIN_QP),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_P_FRAME_MAX_QP),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_B_FRAME_MIN_QP),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_HEVC_B_FRAME_MAX_QP),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_DEC_DISPLAY_DELAY_ENABLE),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_SECURE),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_LOWLATENCY_REQUEST),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_CODEC_CONFIG),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_FRAME_RATE),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_INTRA_REFRESH_PERIOD),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_ZDRV_INTRA_REFRESH_TYPE),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_CONTENT_ADAPTIVE_CODING),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_QUALITY_BITRATE_BOOST),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_VIDEO_BLUR_TYPES),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_VIDEO_BLUR_RESOLUTION),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_VIDEO_VPE_CSC_CUSTOM_MATRIX),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_MIN_BITSTREAM_SIZE_OVERWRITE),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_SUPERFRAME),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_THUMBNAIL_MODE),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_PRIORITY),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_ENC_INPUT_COMPRESSION_RATIO),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_VENC_COMPLEXITY),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_AV1_PROFILE),
        KV2_NAMED(V4L2_CID_MPEG_VIDEO_AV1_LEVEL),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_TS_REORDER),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_INPUT_METADATA_FD),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_INPUT_METADATA_VIA_REQUEST_ENABLE),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_HEVC_ENCODE_DELIVERY_MODE),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_H264_ENCODE_DELIVERY_MODE),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_CRITICAL_PRIORITY),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_RESERVE_DURATION),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_LAST_FLAG_EVENT_ENABLE),
        KV2_NAMED(V4L2_CID_MPEG_ZDRV_VUI_TIMING_INFO),
    });
    // raw takes the value back to the table's key type, since a scoped enum does not convert to
    // uint32_t by itself.
    return kNames.find(raw(value)).value_or("?");
}

// Serves callers that hold a number and know its kind only at run time. The tag has to be right,
// because the same number can have a name in several tables: 2 is an event under EVENT and nothing
// under PORT. PORT with 9 goes to Str(PortType) and gives "OUT".
const char* V4l2TypeToStr(V4l2Types type, uint32_t value) {
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when V4l2Types grows.
    switch (type) {
        // The braces turn any uint32_t into the enum without a check, which is allowed because the
        // underlying type is fixed. A number that matches no enumerator is a legal value and gets
        // its marker from Str.
        case V4l2Types::PORT: return Str(PortType{value});
        case V4l2Types::COMPRESSED_FORMAT: return Str(CompressedFmt{value});
        case V4l2Types::PIXEL_FORMAT: return Str(PixFmtV4L2{value});
        case V4l2Types::CONTROL_ID: return Str(V4l2ControlIdType{value});
        case V4l2Types::METADATA: return Str(MetadataType{value});
        case V4l2Types::EVENT: return Str(V4l2EventType{value});
    }
    // Reached only when the tag itself is none of the enumerators, for instance after a cast from
    // a bad number.
    return "?";
}

namespace ColorAspects {

// The overloads in this namespace answer a std::string, so the caller owns a copy of the text, and
// a call such as printf needs c_str(). Argument-dependent lookup finds them from outside, because
// the enums are declared in the same namespace.
std::string Str(const Primaries& value) {
    using enum Primaries;
    // The keys are V4L2 colorspace numbers. A format with colorspace 10, V4L2_COLORSPACE_BT2020,
    // has the key BT2020 and prints as "BT2020".
    static constexpr auto kNames = makeNames<Primaries>({
        KV2_NAMED(DEFAULT),
        KV2_NAMED(BT601_6_525),
        KV2_NAMED(SMPTE_240M),
        KV2_NAMED(BT709_5),
        KV2_NAMED(BT470_6_M),
        KV2_NAMED(BT601_6_625),
        KV2_NAMED(BT2020),
        KV2_NAMED(GENERIC_FILM),
    });
    return kNames.find(value).value_or("?");
}

// Enumerators such as SMPTE_240M and DEFAULT exist in Primaries and Transfer too, with numbers of
// their own. The parameter's type picks the table, so a bare number has to be converted to the
// right enum before the call.
std::string Str(const Matrix& value) {
    using enum Matrix;
    static constexpr auto kNames = makeNames<Matrix>({
        KV2_NAMED(DEFAULT),
        KV2_NAMED(BT_709_5),
        {BT601_6_625, "601_6_625"},
        KV2_NAMED(BT_2020),
        KV2_NAMED(BT_2020_CONST),
        KV2_NAMED(SMPTE_240M),
        KV2_NAMED(RGB),
        KV2_NAMED(FCC_47),
    });
    return kNames.find(value).value_or("?");
}

// BT601_6_625 prints as "601_6_625" here and in the Matrix overload but with its BT in the
// Primaries one. A log line therefore has to say which aspect it shows.
std::string Str(const Transfer& value) {
    using enum Transfer;
    static constexpr auto kNames = makeNames<Transfer>({
        KV2_NAMED(DEFAULT),
        KV2_NAMED(BT709_5),
        KV2_NAMED(SRGB),
        KV2_NAMED(SMPTE_240M),
        KV2_NAMED(SMPTE_ST2084),
        KV2_NAMED(BT_470_6_M),
        {BT601_6_625, "601_6_625"},
        KV2_NAMED(LINEAR),
        KV2_NAMED(XVYCC),
        KV2_NAMED(BT_1361),
        KV2_NAMED(BT_2020),
        KV2_NAMED(SMPTE_ST428_1),
        KV2_NAMED(HLG),
    });
    return kNames.find(value).value_or("?");
}

// The kernel gives full range the number 1 and limited range 2, so a quantization field of 2
// prints as "LIMITED".
std::string Str(const Range& value) {
    using enum Range;
    static constexpr auto kNames = makeNames<Range>({KV2_NAMED(FULL), KV2_NAMED(LIMITED)});
    return kNames.find(value).value_or("?");
}

}  // namespace ColorAspects
}  // namespace kv2::v4l2
