// The standard Codec2 structures. One that is nested in another has a `kCoreIndex` to be described under.
#pragma once

#include <cstddef>
#include <cstdint>

#include "C2Enums.h"
#include "C2FieldDescriptor.h"

using C2BoolValue = C2SimpleValueStruct<c2_bool_t>;

struct C2ProfileLevelStruct {
    C2Config::profile_t profile;
    C2Config::level_t level;

    static C2FieldList FieldList();
};

struct C2PictureSizeStruct {
    static constexpr uint32_t kCoreIndex = 0x1800;

    uint32_t width;
    uint32_t height;

    static C2FieldList FieldList();
};

struct C2Rect {
    uint32_t width;
    uint32_t height;
    uint32_t left;
    uint32_t top;

    static C2FieldList FieldList();
    friend bool operator==(const C2Rect&, const C2Rect&) = default;
};
using C2RectStruct = C2Rect;

struct C2TileLayoutStruct {
    C2PictureSizeStruct tile;
    uint32_t columns;
    uint32_t rows;
    C2Config::scan_order_t order;

    static C2FieldList FieldList();
};
static_assert(offsetof(C2TileLayoutStruct, columns) == 8);
static_assert(offsetof(C2TileLayoutStruct, rows) == 12);
static_assert(offsetof(C2TileLayoutStruct, order) == 16);

struct C2ColorAspectsStruct {
    C2Color::range_t range;
    C2Color::primaries_t primaries;
    C2Color::transfer_t transfer;
    C2Color::matrix_t matrix;

    static C2FieldList FieldList();
    friend bool operator==(const C2ColorAspectsStruct&, const C2ColorAspectsStruct&) = default;
};

/// A chromaticity.
struct C2ColorXyStruct {
    static constexpr uint32_t kCoreIndex = 1;

    float x;
    float y;

    static C2FieldList FieldList();
};

struct C2MasteringDisplayColorVolumeStruct {
    static constexpr uint32_t kCoreIndex = 2;

    C2ColorXyStruct red;
    C2ColorXyStruct green;
    C2ColorXyStruct blue;
    C2ColorXyStruct white;
    float maxLuminance;  ///< in cd/m^2, as are all light levels
    float minLuminance;

    static C2FieldList FieldList();
};

struct C2HdrStaticMetadataStruct {
    static constexpr uint32_t kCoreIndex = 0x180A;

    C2MasteringDisplayColorVolumeStruct mastering;
    float maxCll;
    float maxFall;

    static C2FieldList FieldList();
};

/// Followed by the bytes of the metadata.
struct C2HdrDynamicMetadataStruct {
    using Element = uint8_t;

    KV2Config_compat::hdr_dynamic_metadata_type_t type;

    static C2FieldList FieldList();
};
static_assert(sizeof(C2HdrDynamicMetadataStruct) == 4);

struct C2GopLayerStruct {
    static constexpr uint32_t kCoreIndex = 4;

    /// A layer that counts the B-frames which go with each P-frame.
    static constexpr auto kPAndBFrames = static_cast<C2Config::picture_type_t>(C2Config::P_FRAME | C2Config::B_FRAME);

    C2Config::picture_type_t type;
    uint32_t count;

    static C2FieldList FieldList();
};

struct C2PictureQuantizationStruct {
    static constexpr uint32_t kCoreIndex = 5;

    C2Config::picture_type_t type;
    int32_t min;
    int32_t max;

    static C2FieldList FieldList();
};
static_assert(sizeof(C2PictureQuantizationStruct) == 12);

/// Followed by the cumulative share of the bitrate up to each layer, or by nothing.
struct C2TemporalLayeringStruct {
    using Element = float;

    uint32_t layerCount;
    uint32_t bLayerCount;  ///< how many of the layers consist of B-frames

    static C2FieldList FieldList();
};
static_assert(sizeof(C2TemporalLayeringStruct) == 8);

struct C2IntraRefreshStruct {
    C2Config::intra_refresh_mode_t mode;
    float period;  ///< in frames

    static C2FieldList FieldList();
};

// The structures from here on belong to the platform's vocabulary, but no parameter of these codecs holds one.

struct C2WorkOrdinalStruct {
    uint64_t timestamp;
    uint64_t frameIndex;

    static C2FieldList FieldList();
};

/// Followed by the bytes of the data.
struct C2SupplementalDataStruct {
    using Element = uint8_t;

    uint32_t type;

    static C2FieldList FieldList();
};

struct C2ChromaOffsetStruct {
    static constexpr uint32_t kCoreIndex = 3;

    float x;
    float y;

    static C2FieldList FieldList();
};

/// Followed by the chroma offset of each field.
struct C2ColorInfoStruct {
    using Element = C2ChromaOffsetStruct;

    uint32_t bitDepth;

    static C2FieldList FieldList();
};

struct C2FlexiblePixelFormatDescriptorStruct {
    uint32_t pixelFormat;
    uint32_t bitDepth;

    static C2FieldList FieldList();
};

/// The memory that a buffer of a given usage and capacity is taken from.
struct C2StoreDmaBufUsageStruct {
    uint64_t usage;
    uint32_t capacity;
    uint32_t heap;

    static C2FieldList FieldList();
};
using C2StoreIonUsageStruct = C2StoreDmaBufUsageStruct;

using C2OutOfMemoryStruct = C2SimpleArrayStruct<uint64_t>;  ///< the pools that ran out
using C2RotationStruct = C2Int32Value;                      ///< degrees
using C2TimedControlStruct = C2BoolValue;
using C2TimestampGapAdjustmentStruct = C2Uint64Value;  ///< microseconds
using C2TunneledModeStruct = C2BoolValue;
