// The format of the metadata buffer that travels beside every frame: a header, a table of payload headers, and
// the payloads. Everything is little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kv2::v4l2 {

inline constexpr uint32_t kMetadataVersion = 0x00010000;

struct MetaBufferHeader {
    uint32_t count;  ///< payload headers that follow
    uint32_t size;   ///< bytes in use, this header included
    uint32_t version;
    std::array<uint32_t, 5> reserved;
};
static_assert(sizeof(MetaBufferHeader) == 32);

enum MetadataType : uint32_t {
    METADATA_FRAME_RESOLUTION = 0x03000103,              ///< u32: width << 16 | height
    METADATA_MAX_NUM_REORDER_FRAMES = 0x03000127,        ///< u32: frames << 16
    METADATA_LTR_MARK_USE_DETAILS = 0x03000137,          ///< u32
    METADATA_SEQ_HEADER_NAL = 0x0300014A,                ///< bytes
    METADATA_DPB_LUMA_CHROMA_MISR = 0x03000153,          ///< bytes
    METADATA_OPB_LUMA_CHROMA_MISR = 0x03000154,          ///< bytes
    METADATA_INTERLACE = 0x03000156,                     ///< u32 of MetaInterlace bits
    METADATA_TIMESTAMP = 0x0300015C,                     ///< u64
    METADATA_CONCEALED_MB_COUNT = 0x0300015F,            ///< u32
    METADATA_HISTOGRAM_INFO = 0x03000161,                ///< 1024 u32
    METADATA_PICTURE_TYPE = 0x03000162,                  ///< u32 of MetadataPictureType bits
    METADATA_SEI_MASTERING_DISPLAY_COLOUR = 0x03000163,  ///< MetaMasteringDisplay
    METADATA_SEI_CONTENT_LIGHT_LEVEL = 0x03000164,       ///< MetaContentLightLevel
    METADATA_HDR10PLUS = 0x03000165,                     ///< bytes
    METADATA_ZEL_STATS = 0x03000167,                     ///< MetaZelStats
    METADATA_BUFFER_TAG = 0x0300016B,                    ///< u64, see kTagInputPending
    METADATA_SUBFRAME_OUTPUT = 0x0300016D,               ///< u32: not 0 when more of the frame follows
    METADATA_ENC_QP_METADATA = 0x0300016E,               ///< u32
    METADATA_DEC_QP_METADATA = 0x0300016F,               ///< MetaDecoderQp
    METADATA_ROI_INFO = 0x03000173,                      ///< rows of u16, one per coding block
    METADATA_DPB_TAG_LIST = 0x03000179,                  ///< up to kMaxDpbTags u64: the outputs still referenced
    METADATA_SALIENCY_INFO = 0x0300018A,                 ///< MetaSaliency
    METADATA_FENCE = 0x0300018B,                         ///< u64 fence ids
    METADATA_TRANSCODER_STATS = 0x03000191,              ///< 32 u32
    METADATA_DOLBY_RPU = 0x03000192,                     ///< bytes
};

struct MetaPayloadHeader {
    MetadataType type;
    uint32_t size;  ///< 0: no payload
    uint32_t version;
    uint32_t offset;  ///< from the start of the buffer
    uint32_t flags;
    std::array<uint32_t, 3> reserved;
};
static_assert(sizeof(MetaPayloadHeader) == 32 && offsetof(MetaPayloadHeader, flags) == 16);

/// The bits of a metadata control's value.
enum MetaEnable : uint32_t {
    kMetaOn = 0x1,
    kMetaSentWithInputs = 0x2,
    kMetaSentWithOutputs = 0x4,
    kMetaReturnedWithInputs = 0x8,
    kMetaReturnedWithOutputs = 0x10,
};

/// Set in a buffer tag while more outputs of the same input follow; the other 63 bits are the tag.
inline constexpr uint64_t kTagInputPending = uint64_t{1} << 63;
/// A buffer-tag payload whose header's flags are at least this is the tag of the frame's second field.
inline constexpr uint32_t kMetaFlagSecondTag = 2;
inline constexpr uint32_t kMaxDpbTags = 16;

enum MetadataPictureType : uint32_t {
    kMetaPictureIdr = 0x1,
    kMetaPictureP = 0x2,
    kMetaPictureB = 0x4,
    kMetaPictureI = 0x8,
    kMetaPictureCra = 0x10,
    kMetaPictureBla = 0x20,
    kMetaPictureNoShow = 0x40,
    kMetaPictureStart = 0x80,
    kMetaPictureEnd = 0x100,
};

enum MetaInterlace : uint32_t {
    kMetaProgressive = 0x1,
    kMetaMbaff = 0x2,
    kMetaInterleavedTopFirst = 0x4,
    kMetaInterleavedBottomFirst = 0x8,
    kMetaFieldTopFirst = 0x10,
    kMetaFieldBottomFirst = 0x20,
};

/// In the order and the units of the stream's own syntax: green, blue, red for H.264 and HEVC; red, green, blue
/// for AV1.
struct MetaMasteringDisplay {
    struct Point {
        uint16_t x;
        uint16_t y;
    };
    std::array<Point, 3> primaries;
    Point white;
    uint32_t maxLuminance;
    uint32_t minLuminance;
};
static_assert(sizeof(MetaMasteringDisplay) == 24);

struct MetaContentLightLevel {
    uint16_t maxFall;
    uint16_t maxCll;
};
static_assert(sizeof(MetaContentLightLevel) == 4);

struct MetaDecoderQp {
    uint32_t frameQp;
    uint32_t qpSum;
    uint32_t skipQpSum;
    uint32_t skipBlocks;
    uint32_t totalBlocks;
};
static_assert(sizeof(MetaDecoderQp) == 20);

struct MetaZelStats {
    std::array<uint8_t, 1024> data;
    uint32_t captureFrameRate;
    uint32_t npxFrameRate;
    uint32_t flags;
    std::array<uint32_t, 11> reserved;
};
static_assert(sizeof(MetaZelStats) == 1080 && offsetof(MetaZelStats, flags) == 1032);

/// Each size is width << 16 | height.
struct MetaSaliency {
    uint32_t hasBlockMap;
    uint32_t encoderSize;
    uint32_t networkSize;
    uint32_t mapSize;
    std::array<uint32_t, 12> reserved;
};
static_assert(sizeof(MetaSaliency) == 64);

}  // namespace kv2::v4l2
