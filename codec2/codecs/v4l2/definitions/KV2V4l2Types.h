// The driver's vocabulary as types, and the names under which the log prints it.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "ZdrvControls.h"
#include "ZdrvMetadata.h"

namespace kv2::v4l2 {

/// The number that the driver knows an enumerator by.
template <class Enum>
    requires std::is_enum_v<Enum>
constexpr uint32_t raw(Enum value) {
    // Scoped enums do not convert to integers by themselves, so values pass through here on their
    // way into V4L2 structures or number-keyed tables. Being constexpr, it also serves in static
    // assertions.
    return static_cast<uint32_t>(value);
}

/// Named from the component's side: its input is what V4L2 calls the output queue.
enum class PortType : uint32_t {
    // V4L2 names its queues from the driver's side: decoded or encoded data is captured from the
    // device, so the component's output is a CAPTURE queue.
    OUT = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE,
    IN = V4L2_BUF_TYPE_VIDEO_OUTPUT_MPLANE,
    OUT_META = V4L2_BUF_TYPE_META_CAPTURE,
    IN_META = V4L2_BUF_TYPE_META_OUTPUT,
};

// Covers the data port and its metadata companion alike: true for OUT and OUT_META, false for IN
// and IN_META.
constexpr bool isOutputSide(PortType port) {
    return port == PortType::OUT || port == PortType::OUT_META;
}

// Cuts across isOutputSide, so the two answers together identify a port: output side and metadata
// is OUT_META, neither is IN.
constexpr bool isMeta(PortType port) {
    return port == PortType::IN_META || port == PortType::OUT_META;
}

enum class CompressedFmt : uint32_t {
    H264 = V4L2_PIX_FMT_H264,
    H264_MVC = V4L2_PIX_FMT_H264_MVC,
    HEVC = V4L2_PIX_FMT_HEVC,
    HEIC = V4L2_PIX_FMT_HEIC,
    VP8 = V4L2_PIX_FMT_VP8,
    VP9 = V4L2_PIX_FMT_VP9,
    AV1 = V4L2_PIX_FMT_AV1,
};

// Each value is a fourcc that can go into a V4L2 format unchanged. The suffixes belong to this
// enum: the kernel's plain NV12 is NV12_KORIN here.
enum class PixFmtV4L2 : uint32_t {
    NV12_KORIN = V4L2_PIX_FMT_NV12,
    NV21 = V4L2_PIX_FMT_NV21,
    P010_KORIN = V4L2_PIX_FMT_P010,
    NV12_PKCM = V4L2_PIX_FMT_ZDRV_NV12_PKCM,
    TP10_PKCM = V4L2_PIX_FMT_ZDRV_TP10_PKCM,
    RGBA8888 = V4L2_PIX_FMT_RGBA32,
    RGBA8888_PKCM = V4L2_PIX_FMT_ZDRV_RGBA_PKCM,
};

enum class BitRateMode : uint32_t {
    VBR = V4L2_MPEG_VIDEO_BITRATE_MODE_VBR,
    CBR = V4L2_MPEG_VIDEO_BITRATE_MODE_CBR,
    CQ = V4L2_MPEG_VIDEO_BITRATE_MODE_CQ,
    // The one mode that is written as a literal and not taken from a V4L2 constant. It lies far
    // from the kernel's small mode numbers, so it cannot be mistaken for one of them.
    LOSSLESS = 0x7F000001,
};

enum class FrameSkipMode : uint32_t {
    DISABLE = V4L2_MPEG_VIDEO_FRAME_SKIP_MODE_DISABLED,
    LEVEL_LIMIT = V4L2_MPEG_VIDEO_FRAME_SKIP_MODE_LEVEL_LIMIT,
    BUF_LIMIT = V4L2_MPEG_VIDEO_FRAME_SKIP_MODE_BUF_LIMIT,
};

// The numbers are those of the H.264 control, where enabled is 0 and disabled is 1. The kernel's
// HEVC loop filter control has these two the other way round, so raw of a value here does not fit
// that control.
enum class DeblockFilter : uint32_t {
    ENABLED = V4L2_MPEG_VIDEO_H264_LOOP_FILTER_MODE_ENABLED,
    DISABLED = V4L2_MPEG_VIDEO_H264_LOOP_FILTER_MODE_DISABLED,
    DISABLED_AT_SLICE_BOUNDARY = V4L2_MPEG_VIDEO_H264_LOOP_FILTER_MODE_DISABLED_AT_SLICE_BOUNDARY,
};

enum class HierCodingType : uint32_t {
    B = V4L2_MPEG_VIDEO_H264_HIERARCHICAL_CODING_B,
    P = V4L2_MPEG_VIDEO_H264_HIERARCHICAL_CODING_P,
};

// RANDOM is 1 in this enum but 0 in IntraRefreshType, because NONE comes first here. A cast from
// one to the other would change the meaning.
enum class IntraRefresh : uint32_t { NONE, RANDOM };
enum class IntraRefreshType : uint32_t { RANDOM, CYCLIC };
enum class OutputOrder : uint32_t { DISPLAY, DECODER };
enum class LowLatencyMode : uint32_t { DISABLE, ENABLE };
enum class DecodeSliceMode : uint32_t { DISABLE, ENABLE };
// Zero means AUTO and not off; DISABLE is 2.
enum class KVBlurMode : uint32_t { AUTO, MANUAL, DISABLE };
// The value is the angle itself, which is also what V4L2_CID_ROTATE takes, so raw(DEGREES_90) is
// 90 and needs no mapping.
enum class RotationType : uint32_t { NONE = 0, DEGREES_90 = 90, DEGREES_180 = 180, DEGREES_270 = 270 };

enum class InterlaceType : uint32_t {
    // Zero is kept for the absence of information, so a zeroed variable does not claim a scan
    // type.
    NO_INFO = 0,
    PROGRESSIVE = kMetaProgressive,
    MBAFF = kMetaMbaff,
    INTERLEAVE_TOP_FIRST = kMetaInterleavedTopFirst,
    INTERLEAVE_BOTTOM_FIRST = kMetaInterleavedBottomFirst,
    FIELD_TOP_FIRST = kMetaFieldTopFirst,
    FIELD_BOTTOM_FIRST = kMetaFieldBottomFirst,
};

// Flag bits and not consecutive numbers: mask a buffer's flags before converting them to this
// type.
enum class PictureType : uint32_t {
    KEYFRAME = V4L2_BUF_FLAG_KEYFRAME,
    PFRAME = V4L2_BUF_FLAG_PFRAME,
    BFRAME = V4L2_BUF_FLAG_BFRAME,
};

enum class V4l2EventType : uint32_t {
    ALL = V4L2_EVENT_ALL,
    VSYNC = V4L2_EVENT_VSYNC,
    EOS = V4L2_EVENT_EOS,
    CTRL = V4L2_EVENT_CTRL,
    FRAME_SYNC = V4L2_EVENT_FRAME_SYNC,
    SOURCE_CHANGE = V4L2_EVENT_SOURCE_CHANGE,
    MOTION_DET = V4L2_EVENT_MOTION_DET,
};

/// Any V4L2_CID_ value.
enum class V4l2ControlIdType : uint32_t {};

/// The kinds of metadata that a session can ask for.
enum class ExtradataTypes : uint32_t {
    // Values count up from 0 without gaps, so a kind inserted in the middle renumbers all that
    // follow it.
    NONE,
    OUTPUT_CROP,
    VUI,
    VPX_COLOR,
    SEI_HDR,
    SEI_CLL,
    AVG_QP,
    EncDTS,
    Hdr10,
    Hdr10Plus,
    DolbyRPU,
    ROI_QP,
    NPX,
    ConcealedMB,
    HDRHist,
    ExtradataTS,
    LTRInfo,
    Interlace,
    FrameRate,
    FrameQP,
    SeqHdrNal,
    DpbMisr,
    OpbMisr,
    SubFrameOutput,
    BufferTag,
    DpbTagList,
    MaxNumReorderFrames,
    FrameResolution,
    OutBufFenceInfo,
    PictureTypeInfo,
    SALIENCY_MAP,
    TranscoderStatsInfo,
};
// Stops the build when an enumerator is added before the last one or removed, since 32 kinds
// counted from 0 end at 31. Two kinds that swap places go unnoticed.
static_assert(raw(ExtradataTypes::TranscoderStatsInfo) == 31);

/// The colour description that a format carries.
namespace ColorAspects {

// V4L2 has no separate field for primaries; its colorspace number stands for them, so these are
// V4L2_COLORSPACE_ values.
enum class Primaries : uint32_t {
    DEFAULT = V4L2_COLORSPACE_DEFAULT,
    BT601_6_525 = V4L2_COLORSPACE_SMPTE170M,
    SMPTE_240M = V4L2_COLORSPACE_SMPTE240M,
    BT709_5 = V4L2_COLORSPACE_REC709,
    BT470_6_M = V4L2_COLORSPACE_470_SYSTEM_M,
    BT601_6_625 = V4L2_COLORSPACE_470_SYSTEM_BG,
    BT2020 = V4L2_COLORSPACE_BT2020,
    SMPTE_RP431 = V4L2_COLORSPACE_DCI_P3,
    GENERIC_FILM = V4L2_COLORSPACE_ZDRV_GENERIC_FILM,
    SMPTE_EG432 = V4L2_COLORSPACE_ZDRV_EG432,
    EBU3213 = V4L2_COLORSPACE_ZDRV_EBU3213,
};

enum class Matrix : uint32_t {
    DEFAULT = V4L2_YCBCR_ENC_DEFAULT,
    BT601_6_525 = V4L2_YCBCR_ENC_601,
    BT_709_5 = V4L2_YCBCR_ENC_709,
    BT601_6_625 = V4L2_YCBCR_ENC_XV601,
    BT_2020 = V4L2_YCBCR_ENC_BT2020,
    BT_2020_CONST = V4L2_YCBCR_ENC_BT2020_CONST_LUM,
    SMPTE_240M = V4L2_YCBCR_ENC_SMPTE240M,
    RGB = V4L2_YCBCR_ENC_ZDRV_RGB,
    FCC_47 = V4L2_YCBCR_ENC_ZDRV_FCC47,
};

enum class Transfer : uint32_t {
    DEFAULT = V4L2_XFER_FUNC_DEFAULT,
    BT709_5 = V4L2_XFER_FUNC_709,
    SRGB = V4L2_XFER_FUNC_SRGB,
    SMPTE_240M = V4L2_XFER_FUNC_SMPTE240M,
    SMPTE_ST2084 = V4L2_XFER_FUNC_SMPTE2084,
    BT_470_6_M = V4L2_XFER_FUNC_ZDRV_BT470_SYSTEM_M,
    BT_470_6_BG = V4L2_XFER_FUNC_ZDRV_BT470_SYSTEM_BG,
    BT601_6_625 = V4L2_XFER_FUNC_ZDRV_BT601,
    LINEAR = V4L2_XFER_FUNC_ZDRV_LINEAR,
    XVYCC = V4L2_XFER_FUNC_ZDRV_XVYCC,
    BT_1361 = V4L2_XFER_FUNC_ZDRV_BT1361,
    BT_2020 = V4L2_XFER_FUNC_ZDRV_BT2020,
    SMPTE_ST428_1 = V4L2_XFER_FUNC_ZDRV_ST428,
    HLG = V4L2_XFER_FUNC_ZDRV_HLG,
};

enum class Range : uint32_t {
    // As in the other three enums, DEFAULT is 0: the format leaves the aspect open, and V4L2
    // derives it from the rest of the colour description.
    DEFAULT = V4L2_QUANTIZATION_DEFAULT,
    FULL = V4L2_QUANTIZATION_FULL_RANGE,
    LIMITED = V4L2_QUANTIZATION_LIM_RANGE,
};

// These hide the outer Str overloads from unqualified lookup inside this namespace, and unlike
// those they return an owned string.
std::string Str(const Primaries& value);
std::string Str(const Matrix& value);
std::string Str(const Transfer& value);
std::string Str(const Range& value);

}  // namespace ColorAspects

// Each answers a constant text, which is "?" or "??" for a value without a name.
const char* Str(PortType value);
const char* Str(CompressedFmt value);
const char* Str(PixFmtV4L2 value);
const char* Str(IntraRefresh value);
const char* Str(OutputOrder value);
const char* Str(BitRateMode value);
const char* Str(FrameSkipMode value);
const char* Str(v4l2_mpeg_video_multi_slice_mode value);
const char* Str(LowLatencyMode value);
const char* Str(DecodeSliceMode value);
const char* Str(DeblockFilter value);
const char* Str(KVBlurMode value);
const char* Str(v4l2_mpeg_video_h264_entropy_mode value);
const char* Str(InterlaceType value);
const char* Str(PictureType value);
const char* Str(HierCodingType value);
const char* Str(IntraRefreshType value);
const char* Str(V4l2EventType value);
const char* Str(ExtradataTypes value);
const char* Str(MetadataType value);
const char* Str(V4l2ControlIdType value);

// Expects the fourcc of an uncompressed format. 0x3231564E, the characters 'N', 'V', '1', '2' from
// the lowest byte up, gives "V4L2_NV12_KORIN".
inline const char* rawFormatName(uint32_t fourcc) {
    return Str(PixFmtV4L2{fourcc});
}

// Tags for V4l2TypeToStr. A new tag needs a case there, or its values print as "?".
enum class V4l2Types : uint32_t { PORT, COMPRESSED_FORMAT, PIXEL_FORMAT, CONTROL_ID, METADATA, EVENT };

/// Str of `value`, taken as a value of `type`.
const char* V4l2TypeToStr(V4l2Types type, uint32_t value);

}  // namespace kv2::v4l2
