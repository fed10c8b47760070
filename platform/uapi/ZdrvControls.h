// The codec driver's nodes, pixel formats and controls, beyond those of the kernel's own headers.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>

// Newer kernel headers give some of these names other values; this driver's hold.
#undef V4L2_PIX_FMT_AV1
#undef V4L2_PIX_FMT_HEIC
#undef V4L2_PIX_FMT_P010
#undef V4L2_CID_MPEG_VIDEO_AV1_PROFILE
#undef V4L2_CID_MPEG_VIDEO_AV1_LEVEL

inline constexpr char kZdrvDecoderNode[] = "/dev/video32";
inline constexpr char kZdrvEncoderNode[] = "/dev/video33";
inline constexpr char kZdrvMediaModel[] = "tqx_zdrv_media";

/// The most buffers that one queue holds.
inline constexpr int kZdrvMaxBuffers = 64;

inline constexpr uint32_t V4L2_PIX_FMT_AV1 = v4l2_fourcc('A', 'V', '1', '0');
inline constexpr uint32_t V4L2_PIX_FMT_HEIC = v4l2_fourcc('H', 'E', 'I', 'C');
inline constexpr uint32_t V4L2_PIX_FMT_P010 = v4l2_fourcc('P', '0', '1', '0');
inline constexpr uint32_t V4L2_PIX_FMT_ZDRV_NV12_PKCM = v4l2_fourcc('Z', '1', '2', 'C');
inline constexpr uint32_t V4L2_PIX_FMT_ZDRV_TP10_PKCM = v4l2_fourcc('Z', '1', '0', 'C');
inline constexpr uint32_t V4L2_PIX_FMT_ZDRV_RGBA_PKCM = v4l2_fourcc('Z', '2', '4', 'C');

inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_SECURE = 0x992001;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_LOWLATENCY_REQUEST = 0x992003;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_CODEC_CONFIG = 0x992004;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_FRAME_RATE = 0x992005;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_OPERATING_RATE = 0x992006;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_INTRA_REFRESH_PERIOD = 0x99200B;
inline constexpr uint32_t V4L2_CID_MPEG_VIDEO_ZDRV_INTRA_REFRESH_TYPE = 0x99200C;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_CONTENT_ADAPTIVE_CODING = 0x99200E;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_QUALITY_BITRATE_BOOST = 0x99200F;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_VIDEO_BLUR_TYPES = 0x992010;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_VIDEO_BLUR_RESOLUTION = 0x992011;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_VIDEO_VPE_CSC_CUSTOM_MATRIX = 0x992012;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_MIN_BITSTREAM_SIZE_OVERWRITE = 0x992023;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_SUPERFRAME = 0x992028;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_THUMBNAIL_MODE = 0x992029;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_PRIORITY = 0x99202A;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_ENC_INPUT_COMPRESSION_RATIO = 0x99202C;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_VENC_COMPLEXITY = 0x99202F;
inline constexpr uint32_t V4L2_CID_MPEG_VIDEO_AV1_PROFILE = 0x992031;
inline constexpr uint32_t V4L2_CID_MPEG_VIDEO_AV1_LEVEL = 0x992032;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_TS_REORDER = 0x992034;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_AV1D_FILM_GRAIN_PRESENT = 0x992035;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_INPUT_METADATA_FD = 0x992036;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_INPUT_METADATA_VIA_REQUEST_ENABLE = 0x992037;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_SW_FENCE_ID = 0x992039;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_SW_FENCE_FD = 0x99203A;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_HEVC_ENCODE_DELIVERY_MODE = 0x99203C;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_H264_ENCODE_DELIVERY_MODE = 0x99203D;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_CRITICAL_PRIORITY = 0x99203E;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_RESERVE_DURATION = 0x99203F;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_CLIENT_ID = 0x992041;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_LAST_FLAG_EVENT_ENABLE = 0x992042;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_VUI_TIMING_INFO = 0x992043;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_EARLY_NOTIFY_ENABLE = 0x992044;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_EARLY_NOTIFY_LINE_COUNT = 0x992045;

// One control per kind of metadata; its value is a mask of kv2::v4l2::MetaEnable bits.
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_LTR_INFO = 0x992013;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_SEQ_HEADER_NAL = 0x992014;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_DPB_MISR = 0x992015;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_OPB_MISR = 0x992016;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_INTERLACE = 0x992017;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_CONCEALED_MB_COUNT = 0x992018;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_HISTOGRAM = 0x992019;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_MASTERING_DISPLAY = 0x99201A;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_CONTENT_LIGHT_LEVEL = 0x99201B;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_HDR10PLUS = 0x99201C;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_NPX_STATS = 0x99201D;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_BUFFER_TAG = 0x99201E;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_SUBFRAME_OUTPUT = 0x99201F;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_ROI_INFO = 0x992020;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_TIMESTAMP = 0x992021;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_ENC_QP = 0x992022;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_FRAME_RESOLUTION = 0x992024;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_SALIENCY_INFO = 0x992026;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_TRANSCODER_STATS = 0x992027;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_DPB_TAG_LIST = 0x99202B;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_DEC_QP = 0x99202E;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_MAX_NUM_REORDER_FRAMES = 0x992030;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_OUTBUF_FENCE = 0x992038;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_PICTURE_TYPE = 0x99203B;
inline constexpr uint32_t V4L2_CID_MPEG_ZDRV_METADATA_DOLBY_RPU = 0x992040;

/// The value that V4L2_CID_MPEG_VIDEO_HEVC_PROFILE takes after the kernel's three.
inline constexpr uint32_t V4L2_MPEG_ZDRV_HEVC_PROFILE_MAIN_10_STILL_PICTURE = 3;

/// The values of V4L2_CID_MPEG_ZDRV_VIDEO_BLUR_TYPES.
inline constexpr uint32_t V4L2_MPEG_ZDRV_BLUR_NONE = 0;
inline constexpr uint32_t V4L2_MPEG_ZDRV_BLUR_EXTERNAL = 1;
inline constexpr uint32_t V4L2_MPEG_ZDRV_BLUR_ADAPTIVE = 2;

// Colour descriptions that a format may carry besides the kernel's.
inline constexpr uint32_t V4L2_COLORSPACE_ZDRV_GENERIC_FILM = 0x65;
inline constexpr uint32_t V4L2_COLORSPACE_ZDRV_EG432 = 0x66;
inline constexpr uint32_t V4L2_COLORSPACE_ZDRV_EBU3213 = 0x67;
inline constexpr uint32_t V4L2_XFER_FUNC_ZDRV_BT470_SYSTEM_M = 0xC9;
inline constexpr uint32_t V4L2_XFER_FUNC_ZDRV_BT470_SYSTEM_BG = 0xCA;
inline constexpr uint32_t V4L2_XFER_FUNC_ZDRV_BT601 = 0xCB;
inline constexpr uint32_t V4L2_XFER_FUNC_ZDRV_LINEAR = 0xCC;
inline constexpr uint32_t V4L2_XFER_FUNC_ZDRV_XVYCC = 0xCD;
inline constexpr uint32_t V4L2_XFER_FUNC_ZDRV_BT1361 = 0xCE;
inline constexpr uint32_t V4L2_XFER_FUNC_ZDRV_BT2020 = 0xCF;
inline constexpr uint32_t V4L2_XFER_FUNC_ZDRV_ST428 = 0xD0;
inline constexpr uint32_t V4L2_XFER_FUNC_ZDRV_HLG = 0xD1;
inline constexpr uint32_t V4L2_YCBCR_ENC_ZDRV_RGB = 0xF1;
inline constexpr uint32_t V4L2_YCBCR_ENC_ZDRV_FCC47 = 0xF2;
