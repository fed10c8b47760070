// The structures of the vendor parameters. FieldList describes each to a host that does not know it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "C2FieldDescriptor.h"
#include "KV2Export.h"
#include "KV2VendorEnums.h"

namespace kv2 {

struct C2PortConfigStruct {
    // Codec 2 tells nested structures apart by core index. This one is the element of
    // C2PortConfigsStruct, so it carries an index of its own, as C2VideoPKCMStatsFieldStruct does
    // below.
    static constexpr uint32_t kCoreIndex = 0x8002;

    std::array<uint32_t, 6> reserved;

    // Static, so that the fields can be described without an instance. A member that the list
    // leaves out stays unknown to the host, so whoever adds a member has to decide whether to
    // describe it there too.
    KV2_EXPORT static C2FieldList FieldList();
};
// A parameter carries these bytes just as they lie in memory. The assertions on sizes and offsets
// turn an accidental change of layout into a build error, where otherwise the two sides would read
// different bytes.
static_assert(sizeof(C2PortConfigStruct) == 24);

// Has no data members, only the type of the elements that follow. An empty structure still has a
// sizeof of 1 in C++, so sizeof does not tell where the elements begin.
struct C2PortConfigsStruct {
    using Element = C2PortConfigStruct;
    KV2_EXPORT static C2FieldList FieldList();
};

struct C2VideoInterlaceInfoStruct {
    // A plain integer and not the enumeration, so the compiler does not check that a value is one
    // of InterlaceType's.
    uint32_t format;  ///< an InterlaceType
    uint32_t colorFormat;
    uint32_t mbaff;

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoInterlaceInfoStruct) == 12);

struct C2VideoLTRCountStruct {
    int32_t numLtrFrames;
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoLTRCountStruct) == 4);

struct C2VideoSliceSizeByteModeStruct {
    int32_t resyncMarkerSpacingBits;
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoSliceSizeByteModeStruct) == 4);

struct C2VideoSliceSizeMBModeStruct {
    int32_t spacing;  ///< in macroblocks
    int32_t deliveryMode;

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoSliceSizeMBModeStruct) == 8);

// Laid out without unnamed gaps: the timestamp takes bytes 0 to 7, the three texts 8 to 391, and
// the three words after them 392 to 403. Two single bytes and two of padding bring the size to
// 408, a multiple of the eight bytes to which the timestamp is aligned.
struct C2VideoROIRegionInfoStruct {
    static constexpr char kRectType[] = "rect";
    /// The value of `rcMode` under which a region's delta QP is kept small.
    static constexpr uint8_t kNarrowQpRcMode = 1;

    int64_t timestamp;
    // A text of 127 characters is the longest that leaves room for its terminating zero. Nothing
    // in the type enforces that zero, so a reader has to stop at size() as well.
    std::array<char, 128> type;
    // For example, "0,16-64,80=-3;" is the region from top 0 and left 16 to bottom 64 and right
    // 80, with a delta QP of -3.
    std::array<char, 128> rectPayload;     ///< "top,left-bottom,right=deltaQP;..."
    std::array<char, 128> rectPayloadExt;  ///< more of the same
    int32_t enable;

    // Not described to the host: the setter and the component fill these in.
    uint32_t inputWidth;
    uint32_t inputHeight;
    // A side of 16 is stored as 4 and one of 32 as 5, so 1 << offsetBits gives the side back.
    int8_t offsetBits;  ///< log2 of the coding block's side
    uint8_t rcMode;
    // Names bytes 406 and 407, which the compiler would otherwise add silently to round the size
    // up to 408.
    std::array<uint8_t, 2> padding;

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoROIRegionInfoStruct) == 408);
static_assert(offsetof(C2VideoROIRegionInfoStruct, enable) == 392);
static_assert(offsetof(C2VideoROIRegionInfoStruct, rcMode) == 405);
static_assert(offsetof(C2VideoROIRegionInfoStruct, type) == 8);
static_assert(offsetof(C2VideoROIRegionInfoStruct, rectPayload) == 136);
static_assert(offsetof(C2VideoROIRegionInfoStruct, rectPayloadExt) == 264);
static_assert(offsetof(C2VideoROIRegionInfoStruct, inputWidth) == 396);
static_assert(offsetof(C2VideoROIRegionInfoStruct, inputHeight) == 400);
static_assert(offsetof(C2VideoROIRegionInfoStruct, offsetBits) == 404);

struct C2VideoFrameQPStruct {
    int32_t value;
    int32_t qpEnable;

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoFrameQPStruct) == 8);

// Three pairs of a value and its switch, in the order I, P, B. All six members have the same type,
// so swapping two of them still passes the size assertion while positional initialisers would fill
// the wrong ones.
struct C2VideoInitQPStruct {
    int32_t qpI;
    int32_t qpIEnable;
    int32_t qpP;
    int32_t qpPEnable;
    int32_t qpB;
    int32_t qpBEnable;

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoInitQPStruct) == 24);

struct C2VideoLTRUseTypeStruct {
    int32_t useFrame;
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoLTRUseTypeStruct) == 4);

struct C2VideoLTRMarkTypeStruct {
    int32_t markFrame;
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoLTRMarkTypeStruct) == 4);

// The fixed part in front of a map of bytes. The offset of 128 lets an unsigned byte hold both
// signs: 128 leaves the QP alone, 125 is a delta of -3, and the range runs from -128 to 127.
// C2VideoROIMapInfoStruct codes the same deltas differently, so the bytes of one map must not be
// passed off as the other's.
struct C2VideoROIMbmapInfoStruct {
    using Element = uint8_t;  ///< per block, row by row: the delta QP plus 128

    int32_t mbSideLength;
    uint32_t enable;  ///< not described to the host

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoROIMbmapInfoStruct) == 8);

struct C2VideoCROPStruct {
    uint32_t left;
    uint32_t top;
    uint32_t displayWidth;
    uint32_t displayHeight;
    uint32_t width;
    uint32_t height;
    uint32_t frameNum;
    uint32_t bitDepthY;
    uint32_t bitDepthUv;

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoCROPStruct) == 36);

struct C2ConcealedMBInfoStruct {
    int32_t numMbs;
    int32_t counter;

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2ConcealedMBInfoStruct) == 8);

struct C2NPXMetadataInfoStruct {
    uint32_t dataSize;
    // Starts right behind the four bytes of dataSize and ends at byte 1027, so flags follows at
    // 1028 with no gap.
    std::array<uint8_t, 1024> data;  ///< described as "payload", a name that C2Param has taken
    NPXMetadataFlags flags;
    uint32_t captureFrameRate;
    uint32_t npxFrameRate;
    std::array<uint32_t, 8> reserved;

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2NPXMetadataInfoStruct) == 1072);
static_assert(offsetof(C2NPXMetadataInfoStruct, flags) == 1028);
static_assert(offsetof(C2NPXMetadataInfoStruct, data) == 4);
static_assert(offsetof(C2NPXMetadataInfoStruct, captureFrameRate) == 1032);
static_assert(offsetof(C2NPXMetadataInfoStruct, npxFrameRate) == 1036);
static_assert(offsetof(C2NPXMetadataInfoStruct, reserved) == 1040);

struct C2HDRHistInfoStruct {
    // 1024 words of four bytes fill bytes 0 to 4095, which is why statLen lies at 4096.
    std::array<uint32_t, 1024> statsInfo;
    // A full array is therefore 4096 and not 1024. Divide by four before using it as a bound for
    // an index into statsInfo.
    uint32_t statLen;  ///< in bytes
    uint32_t frameType;
    uint32_t displayWidth;
    uint32_t displayHeight;
    uint32_t decodeWidth;
    uint32_t decodeHeight;
    std::array<uint32_t, 12> reserved;

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2HDRHistInfoStruct) == 4168);
static_assert(offsetof(C2HDRHistInfoStruct, statLen) == 4096);
static_assert(offsetof(C2HDRHistInfoStruct, decodeHeight) == 4116);
static_assert(offsetof(C2HDRHistInfoStruct, reserved) == 4120);

struct C2TranscoderStatsInfoStruct {
    std::array<uint32_t, 32> statsInfo;
    // With 32 words in statsInfo, a full array is 128 here.
    uint32_t statLen;  ///< in bytes
    // No member needs an alignment of eight, so without this word the size would be 132. It is
    // part of the layout and has to stay.
    uint32_t padding;

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2TranscoderStatsInfoStruct) == 136);
static_assert(offsetof(C2TranscoderStatsInfoStruct, statLen) == 128);

struct C2VideoPKCMStatsFieldStruct {
    // Needed because the structure is a member of C2VideoPKCMStatsStruct and is described there as
    // a nested one.
    static constexpr uint32_t kCoreIndex = 0xC017;

    uint32_t nCRStatsTile32;
    uint32_t nCRStatsTile64;
    uint32_t nCRStatsTile96;
    uint32_t nCRStatsTile128;
    uint32_t nCRStatsTile160;
    uint32_t nCRStatsTile192;
    uint32_t nCRStatsTile256;

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoPKCMStatsFieldStruct) == 28);

struct C2VideoPKCMStatsStruct {
    PKCMVersion version;
    uint8_t bDataValid;
    // Fills bytes 5 to 7, so that pkcmStats, which is aligned to four bytes, starts at 8 without
    // an unnamed gap. Its 28 bytes then end at 36.
    std::array<uint8_t, 3> padding;
    C2VideoPKCMStatsFieldStruct pkcmStats;

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoPKCMStatsStruct) == 36);
static_assert(offsetof(C2VideoPKCMStatsStruct, pkcmStats) == 8);
static_assert(offsetof(C2VideoPKCMStatsStruct, bDataValid) == 4);

struct C2VideoExtaradataTSStruct {
    uint64_t timestamp;
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoExtaradataTSStruct) == 8);

struct C2VideoLTRInfoStruct {
    uint32_t counter;
    int32_t ltrUseMark;

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoLTRInfoStruct) == 8);

struct C2VideoFrameQPInfoStruct {
    uint32_t frameQp;
    uint32_t qpSum;
    uint32_t skipQpSum;
    uint32_t skipNumBlocks;
    uint32_t totalNumBlocks;

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoFrameQPInfoStruct) == 20);

struct C2VideoChromaQPOffsetStruct {
    int32_t value;       ///< as asked for
    int32_t finalValue;  ///< as applied

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoChromaQPOffsetStruct) == 8);

struct C2VideoPictureOrderEnableStruct {
    int32_t enable;
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoPictureOrderEnableStruct) == 4);

struct C2VideoIFramePeriodStruct {
    int32_t intraPeriod;
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoIFramePeriodStruct) == 4);

struct C2VideoMirrorTypeStruct {
    KVMirrorType flip;
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoMirrorTypeStruct) == 4);

struct C2VideoBaseLayerStruct {
    int32_t value;
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoBaseLayerStruct) == 4);

struct C2VBVDelayStruct {
    int32_t value;
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VBVDelayStruct) == 4);

struct C2VideoDownScalarStruct {
    uint32_t outputWidth;
    uint32_t outputHeight;

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoDownScalarStruct) == 8);

struct C2VideoLowLatencyStruct {
    int32_t enable;
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoLowLatencyStruct) == 4);

struct C2VideoTimerEnableStruct {
    int32_t enable;
    // Keeps the timestamp at offset 8 even on platforms that align 64-bit integers in structures
    // to only four bytes, so that the layout is the same for 32-bit and 64-bit processes.
    uint32_t padding;
    int64_t timestamp;  ///< not described to the host

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoTimerEnableStruct) == 16);
static_assert(offsetof(C2VideoTimerEnableStruct, timestamp) == 8);

struct C2VideoRotationStruct {
    int32_t angle;  ///< in degrees
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoRotationStruct) == 4);

struct C2VideoColorSpaceConversionStruct {
    // Despite its name it holds a mode. As a plain integer it can carry numbers that CSCMode does
    // not have.
    int32_t enable;  ///< a CSCMode
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoColorSpaceConversionStruct) == 4);

struct C2VideoAvgQPStruct {
    uint32_t frameQP;
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoAvgQPStruct) == 4);

struct C2VideoEncDTSStruct {
    uint64_t timestamp;
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoEncDTSStruct) == 8);

struct C2VideoBlurInfoStruct {
    int32_t info;
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoBlurInfoStruct) == 4);

// The fixed part in front of a map of mbCols times mbRows bytes. The block at a row and column is
// byte row * mbCols + column: with 120 columns, row 2 and column 5 are byte 245. A delta of -3 is
// stored as 253, so a byte has to be converted to int8_t before it is used as a number.
struct C2VideoROIMapInfoStruct {
    using Element = uint8_t;  ///< per block, row by row: the delta QP in two's complement

    uint32_t mbCols;
    uint32_t mbRows;

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoROIMapInfoStruct) == 8);

/// The map begins right behind the flag, so the fixed part is 153 bytes and has no padding for the map to lie in. The
/// structure is packed for that alone: each number still lies on its own alignment within a parameter. Read them by
/// value, for a reference to one may be bound to a copy.
struct [[gnu::packed]] C2VideoSaliencyROIMapInfoStruct {
    using Element = uint8_t;  ///< per block, row by row, in two's complement

    uint32_t mbCols;
    uint32_t mbRows;
    uint32_t encWidth;
    uint32_t encHeight;
    // Its 128 bytes run from 16 to 143, a multiple of four in length, so networkWidth keeps its
    // alignment at 144.
    std::array<char, 128> encFormat;  ///< the coded media type
    uint32_t networkWidth;
    uint32_t networkHeight;
    // Has to stay the last member, since the map starts at the next byte. Without the packing,
    // sizeof would be rounded up from 153 to 156.
    uint8_t omitBlockMap;  ///< not described to the host

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoSaliencyROIMapInfoStruct) == 153);
static_assert(offsetof(C2VideoSaliencyROIMapInfoStruct, omitBlockMap) == 152);
static_assert(offsetof(C2VideoSaliencyROIMapInfoStruct, encFormat) == 16);
static_assert(offsetof(C2VideoSaliencyROIMapInfoStruct, networkWidth) == 144);
static_assert(offsetof(C2VideoSaliencyROIMapInfoStruct, networkHeight) == 148);
// The elements are single bytes and need no alignment, so their offset equals the size of the
// fixed part. Code that computes it either way gets the same place.
static_assert(c2ElementsOffset<C2VideoSaliencyROIMapInfoStruct>() == 153);

struct C2VTDriverVersionCapsInfoStruct {
    int32_t number;
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VTDriverVersionCapsInfoStruct) == 4);

struct C2LTRMaxCountCapsInfoStruct {
    int32_t maxCount;
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2LTRMaxCountCapsInfoStruct) == 4);

struct C2PreprocMaxDownScaleFactorCapsInfoStruct {
    int32_t maxDownscaleFactor;
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2PreprocMaxDownScaleFactorCapsInfoStruct) == 4);

struct C2PreprocRotationCapsInfoStruct {
    int32_t rotation;
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2PreprocRotationCapsInfoStruct) == 4);

struct C2MaxTemporalLayersCapsInfoStruct {
    int32_t maxPCount;
    int32_t maxBCount;

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2MaxTemporalLayersCapsInfoStruct) == 8);

// Has the same layout as C2VTDriverVersionCapsInfoStruct but is a type of its own, with a field
// list of its own.
struct C2VTDriverVersionDecCapsInfoStruct {
    int32_t number;
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VTDriverVersionDecCapsInfoStruct) == 4);

struct C2DynamicFrameRateStruct {
    // A rate of 30 is stored as 30 * 65536 = 1966080, and 29.97 as about 1964114. The sign takes
    // one bit, so rates have to stay below 32768.
    int32_t frameRate;  ///< 16.16 fixed point
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2DynamicFrameRateStruct) == 4);

struct C2TemporalLayerBitrateStruct {
    // Can hold any 32-bit number, while layerBitrates has room for six. A loop over the layers has
    // to stop at the size of the array too.
    uint32_t layerCount;
    uint32_t distributionEnabled;
    std::array<uint32_t, 6> layerBitrates;

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2TemporalLayerBitrateStruct) == 32);
static_assert(offsetof(C2TemporalLayerBitrateStruct, layerBitrates) == 8);

struct C2VideoContentAdaptiveCodingStruct {
    int32_t value;
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoContentAdaptiveCodingStruct) == 4);

struct C2NalLengthBitStreamStruct {
    int32_t numBytes;
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2NalLengthBitStreamStruct) == 4);

struct C2VideoBufferTagStruct {
    // Clear the bit before comparing tags: a tag of 5 with more outputs to follow reads
    // 0x8000000000000005. A tag proper therefore has only 63 bits.
    uint64_t tag;           ///< bit 63 is set while more outputs of the same input follow
    uint64_t tag2;          ///< of the frame's second field
    uint8_t tag2CameFirst;  ///< not described to the host
    // Fills bytes 17 to 23, as the 64-bit tags make the size a multiple of eight.
    std::array<uint8_t, 7> padding;

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoBufferTagStruct) == 24);
static_assert(offsetof(C2VideoBufferTagStruct, tag2CameFirst) == 16);
static_assert(offsetof(C2VideoBufferTagStruct, tag2) == 8);

struct C2VideoDpbTagListStruct {
    uint32_t count;
    // Puts refList at offset 8, the alignment of its 64-bit tags, whatever the platform. The 16
    // tags then end at byte 136.
    uint32_t padding;
    std::array<uint64_t, 16> refList;

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2VideoDpbTagListStruct) == 136);
static_assert(offsetof(C2VideoDpbTagListStruct, refList) == 8);

struct C2FrameResolutionInfoStruct {
    uint32_t frameWidth;
    uint32_t frameHeight;

    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2FrameResolutionInfoStruct) == 8);

struct C2PictureTypeInfoStruct {
    // Being bits, several can be set at once, so test for one with a mask and not by equality.
    uint32_t pictureType;  ///< PictureType bits
    KV2_EXPORT static C2FieldList FieldList();
};
static_assert(sizeof(C2PictureTypeInfoStruct) == 4);

/// Only ever travels with a buffer, so it describes no fields.
struct C2FrameTimestampStruct {
    // Two words and a 64-bit number fill the 16 bytes exactly, so there is no padding to keep
    // clear.
    uint32_t valid;
    uint32_t frameNumber;
    int64_t timestampUs;
};
static_assert(sizeof(C2FrameTimestampStruct) == 16);

}  // namespace kv2
