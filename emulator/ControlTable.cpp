/*
 * Builds the table of the device's controls at compile time, sorted by id, and answers questions
 * about it. findControl searches that table by bisection, and both admitControl and ControlValues
 * go through it. admitControl judges a value to be written and may adjust it in place, while
 * ControlValues::set stores what it is given without checking, so admission has to come first.
 * ControlValues keeps no ids of its own: a value sits at the same position in its array as its
 * spec has in the table.
 */
#include "ControlTable.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <initializer_list>
#include <limits>

#include "ControlValues.h"
#include "Metadata.h"

namespace kv2::emulator {
namespace {

// Stands for "no narrower limit". Its negation serves as a minimum too, which is fine because
// -kAny still fits in an int32_t.
constexpr int32_t kAny = std::numeric_limits<int32_t>::max();
constexpr int32_t kBitrate = 20'000'000;
constexpr int32_t kMaxBitrate = 220'000'000;
constexpr int32_t kMaxMacroblocks = 512 * 512;
constexpr int32_t kQp = 26;
constexpr int32_t kMaxQp = 51;
constexpr int32_t kMinHevcQp = -12;
// Frame rates are fixed point with 16 fractional bits: 30 * kOneFps is 1966080. The largest rate
// below, 960 * kOneFps, is 62914560 and still fits in an int32_t.
constexpr int32_t kOneFps = 1 << 16;
constexpr int32_t kAv1Level6_3 = 19;

// Sets the bits 0 to `last`, inclusive: upTo(2) is (2 << 2) - 1 = 7, the items 0, 1 and 2.
// Starting from 2u instead of shifting by last + 1 keeps the shift valid even for 31, where the
// result wraps round to all ones.
constexpr uint32_t upTo(uint32_t last) {
    return (2u << last) - 1;
}

// For menus with gaps, where upTo would claim items that don't exist: items 0 and 2 give binary
// 101, which leaves 1 out. Each item must be below 32, the width of the mask.
constexpr uint32_t itemsOf(std::initializer_list<uint32_t> items) {
    uint32_t mask = 0;
    for (const uint32_t item : items) mask |= 1u << item;
    return mask;
}

// The profiles aren't contiguous, so the menu's maximum is that of the highest one, and the values
// between them are refused by admitControl with EINVAL.
constexpr uint32_t kAvcProfiles =
    itemsOf({V4L2_MPEG_VIDEO_H264_PROFILE_BASELINE, V4L2_MPEG_VIDEO_H264_PROFILE_CONSTRAINED_BASELINE,
             V4L2_MPEG_VIDEO_H264_PROFILE_MAIN, V4L2_MPEG_VIDEO_H264_PROFILE_HIGH,
             V4L2_MPEG_VIDEO_H264_PROFILE_CONSTRAINED_HIGH});

// The initial value isn't checked against the range or the step, so an entry has to supply one
// that fits both. menuItems stays 0, since it has no meaning for this type.
constexpr ControlSpec integer(uint32_t id, const char* name, int32_t minimum, int32_t maximum, int32_t initial,
                              int32_t step = 1) {
    return {id, name, V4L2_CTRL_TYPE_INTEGER, minimum, maximum, initial, step};
}

constexpr ControlSpec boolean(uint32_t id, const char* name, bool initial = false) {
    return {id, name, V4L2_CTRL_TYPE_BOOLEAN, 0, 1, initial};
}

// The maximum follows from the highest bit in `items`: for binary 101, bit_width is 3 and the
// maximum 2. `items` must not be empty, or the maximum would be -1, and `initial` should be one of
// the items, which nothing here checks.
constexpr ControlSpec menu(uint32_t id, const char* name, uint32_t items, int32_t initial = 0) {
    return {id, name, V4L2_CTRL_TYPE_MENU, 0, static_cast<int32_t>(std::bit_width(items)) - 1, initial, 1, items};
}

// Takes the spec by value, so it can wrap any of the builders above. The flag makes admitControl
// refuse writes; ControlValues::set doesn't look at it.
constexpr ControlSpec readOnly(ControlSpec spec) {
    spec.readOnly = true;
    return spec;
}

// Yields two arguments, the id and its spelling. The # operator takes the argument before macro
// expansion, so the name remains the identifier even where that is itself a macro for a number.
#define NAMED(id) id, #id

// The order here is free, because kControls sorts its copy, but an id may appear just once. Where
// a step other than 1 is given, the range should be a whole multiple of it, or nearestStep could
// round past the maximum.
constexpr ControlSpec kSettings[] = {
    boolean(NAMED(V4L2_CID_HFLIP)),
    boolean(NAMED(V4L2_CID_VFLIP)),
    integer(NAMED(V4L2_CID_ROTATE), 0, 270, 0, 90),
    readOnly(integer(NAMED(V4L2_CID_MIN_BUFFERS_FOR_CAPTURE), 1, kZdrvMaxBuffers, 4)),
    readOnly(integer(NAMED(V4L2_CID_MIN_BUFFERS_FOR_OUTPUT), 1, kZdrvMaxBuffers, 4)),

    integer(NAMED(V4L2_CID_MPEG_VIDEO_B_FRAMES), 0, 7, 0),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_GOP_SIZE), 0, kAny, 29),
    menu(NAMED(V4L2_CID_MPEG_VIDEO_BITRATE_MODE), upTo(V4L2_MPEG_VIDEO_BITRATE_MODE_CQ)),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_BITRATE), 1, kMaxBitrate, kBitrate),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_BITRATE_PEAK), 1, kMaxBitrate, kBitrate),
    boolean(NAMED(V4L2_CID_MPEG_VIDEO_DECODER_SLICE_INTERFACE)),
    boolean(NAMED(V4L2_CID_MPEG_VIDEO_FRAME_RC_ENABLE), true),
    menu(NAMED(V4L2_CID_MPEG_VIDEO_HEADER_MODE), upTo(V4L2_MPEG_VIDEO_HEADER_MODE_JOINED_WITH_1ST_FRAME)),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_MULTI_SLICE_MAX_BYTES), 0, kMaxBitrate / 8, 0),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_MULTI_SLICE_MAX_MB), 0, kMaxMacroblocks, 0),
    menu(NAMED(V4L2_CID_MPEG_VIDEO_MULTI_SLICE_MODE), upTo(V4L2_MPEG_VIDEO_MULTI_SLICE_MODE_MAX_BYTES)),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_VBV_DELAY), 0, 1000, 0, 100),
    boolean(NAMED(V4L2_CID_MPEG_VIDEO_FORCE_KEY_FRAME)),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_BASELAYER_PRIORITY_ID), 0, 63, 0),
    boolean(NAMED(V4L2_CID_MPEG_VIDEO_AU_DELIMITER)),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_LTR_COUNT), 0, 3, 0),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_FRAME_LTR_INDEX), 0, 2, 0),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_USE_LTR_FRAMES), 0, 7, 0),
    menu(NAMED(V4L2_CID_MPEG_VIDEO_PREPEND_SPSPPS_TO_IDR), upTo(1)),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_CONSTANT_QUALITY), 1, 100, 50),
    menu(NAMED(V4L2_CID_MPEG_VIDEO_FRAME_SKIP_MODE), upTo(V4L2_MPEG_VIDEO_FRAME_SKIP_MODE_BUF_LIMIT)),
    boolean(NAMED(V4L2_CID_MPEG_VIDEO_DEC_DISPLAY_DELAY_ENABLE)),

    menu(NAMED(V4L2_CID_MPEG_VIDEO_H264_PROFILE), kAvcProfiles, V4L2_MPEG_VIDEO_H264_PROFILE_HIGH),
    menu(NAMED(V4L2_CID_MPEG_VIDEO_H264_LEVEL), upTo(V4L2_MPEG_VIDEO_H264_LEVEL_6_2), V4L2_MPEG_VIDEO_H264_LEVEL_5_0),
    menu(NAMED(V4L2_CID_MPEG_VIDEO_H264_ENTROPY_MODE), upTo(1), V4L2_MPEG_VIDEO_H264_ENTROPY_MODE_CABAC),
    menu(NAMED(V4L2_CID_MPEG_VIDEO_H264_LOOP_FILTER_MODE), upTo(2)),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_H264_LOOP_FILTER_ALPHA), -6, 6, 0),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_H264_LOOP_FILTER_BETA), -6, 6, 0),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_H264_CHROMA_QP_INDEX_OFFSET), -12, 12, 0),
    boolean(NAMED(V4L2_CID_MPEG_VIDEO_H264_HIERARCHICAL_CODING)),
    menu(NAMED(V4L2_CID_MPEG_VIDEO_H264_HIERARCHICAL_CODING_TYPE), upTo(1), V4L2_MPEG_VIDEO_H264_HIERARCHICAL_CODING_P),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_H264_HIERARCHICAL_CODING_LAYER), 0, 5, 0),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_H264_I_FRAME_QP), 0, kMaxQp, kQp),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_H264_I_FRAME_MIN_QP), 0, kMaxQp, 0),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_H264_I_FRAME_MAX_QP), 0, kMaxQp, kMaxQp),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_H264_P_FRAME_QP), 0, kMaxQp, kQp),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_H264_P_FRAME_MIN_QP), 0, kMaxQp, 0),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_H264_P_FRAME_MAX_QP), 0, kMaxQp, kMaxQp),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_H264_B_FRAME_QP), 0, kMaxQp, kQp),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_H264_B_FRAME_MIN_QP), 0, kMaxQp, 0),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_H264_B_FRAME_MAX_QP), 0, kMaxQp, kMaxQp),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_H264_HIER_CODING_L0_BR), 0, kMaxBitrate, 0),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_H264_HIER_CODING_L1_BR), 0, kMaxBitrate, 0),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_H264_HIER_CODING_L2_BR), 0, kMaxBitrate, 0),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_H264_HIER_CODING_L3_BR), 0, kMaxBitrate, 0),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_H264_HIER_CODING_L4_BR), 0, kMaxBitrate, 0),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_H264_HIER_CODING_L5_BR), 0, kMaxBitrate, 0),

    menu(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_PROFILE), upTo(V4L2_MPEG_ZDRV_HEVC_PROFILE_MAIN_10_STILL_PICTURE)),
    menu(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_LEVEL), upTo(V4L2_MPEG_VIDEO_HEVC_LEVEL_6_2), V4L2_MPEG_VIDEO_HEVC_LEVEL_5),
    menu(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_TIER), upTo(V4L2_MPEG_VIDEO_HEVC_TIER_HIGH)),
    menu(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_LOOP_FILTER_MODE), upTo(2), V4L2_MPEG_VIDEO_HEVC_LOOP_FILTER_MODE_ENABLED),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_LF_BETA_OFFSET_DIV2), -6, 6, 0),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_LF_TC_OFFSET_DIV2), -6, 6, 0),
    boolean(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_WITHOUT_STARTCODE)),
    menu(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_SIZE_OF_LENGTH_FIELD), upTo(V4L2_MPEG_VIDEO_HEVC_SIZE_4)),
    menu(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_HIER_CODING_TYPE), upTo(1), V4L2_MPEG_VIDEO_HEVC_HIERARCHICAL_CODING_P),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_HIER_CODING_LAYER), 0, 5, 0),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_I_FRAME_QP), kMinHevcQp, kMaxQp, kQp),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_I_FRAME_MIN_QP), kMinHevcQp, kMaxQp, kMinHevcQp),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_I_FRAME_MAX_QP), kMinHevcQp, kMaxQp, kMaxQp),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_P_FRAME_QP), kMinHevcQp, kMaxQp, kQp),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_P_FRAME_MIN_QP), kMinHevcQp, kMaxQp, kMinHevcQp),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_P_FRAME_MAX_QP), kMinHevcQp, kMaxQp, kMaxQp),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_B_FRAME_QP), kMinHevcQp, kMaxQp, kQp),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_B_FRAME_MIN_QP), kMinHevcQp, kMaxQp, kMinHevcQp),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_B_FRAME_MAX_QP), kMinHevcQp, kMaxQp, kMaxQp),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_HIER_CODING_L0_BR), 0, kMaxBitrate, 0),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_HIER_CODING_L1_BR), 0, kMaxBitrate, 0),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_HIER_CODING_L2_BR), 0, kMaxBitrate, 0),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_HIER_CODING_L3_BR), 0, kMaxBitrate, 0),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_HIER_CODING_L4_BR), 0, kMaxBitrate, 0),
    integer(NAMED(V4L2_CID_MPEG_VIDEO_HEVC_HIER_CODING_L5_BR), 0, kMaxBitrate, 0),

    menu(NAMED(V4L2_CID_MPEG_VIDEO_VP9_PROFILE),
         itemsOf({V4L2_MPEG_VIDEO_VP9_PROFILE_0, V4L2_MPEG_VIDEO_VP9_PROFILE_2})),
    menu(NAMED(V4L2_CID_MPEG_VIDEO_VP9_LEVEL), upTo(V4L2_MPEG_VIDEO_VP9_LEVEL_6_2), V4L2_MPEG_VIDEO_VP9_LEVEL_5_0),
    menu(NAMED(V4L2_CID_MPEG_VIDEO_AV1_PROFILE), upTo(0)),
    menu(NAMED(V4L2_CID_MPEG_VIDEO_AV1_LEVEL), upTo(kAv1Level6_3), kAv1Level6_3),

    boolean(NAMED(V4L2_CID_MPEG_ZDRV_SECURE)),
    boolean(NAMED(V4L2_CID_MPEG_ZDRV_LOWLATENCY_REQUEST)),
    boolean(NAMED(V4L2_CID_MPEG_ZDRV_CODEC_CONFIG)),
    boolean(NAMED(V4L2_CID_MPEG_ZDRV_CONTENT_ADAPTIVE_CODING)),
    boolean(NAMED(V4L2_CID_MPEG_ZDRV_VIDEO_VPE_CSC_CUSTOM_MATRIX)),
    boolean(NAMED(V4L2_CID_MPEG_ZDRV_THUMBNAIL_MODE)),
    boolean(NAMED(V4L2_CID_MPEG_ZDRV_TS_REORDER)),
    boolean(NAMED(V4L2_CID_MPEG_ZDRV_INPUT_METADATA_VIA_REQUEST_ENABLE)),
    boolean(NAMED(V4L2_CID_MPEG_ZDRV_HEVC_ENCODE_DELIVERY_MODE)),
    boolean(NAMED(V4L2_CID_MPEG_ZDRV_H264_ENCODE_DELIVERY_MODE)),
    boolean(NAMED(V4L2_CID_MPEG_ZDRV_LAST_FLAG_EVENT_ENABLE)),
    boolean(NAMED(V4L2_CID_MPEG_ZDRV_VUI_TIMING_INFO)),
    boolean(NAMED(V4L2_CID_MPEG_ZDRV_EARLY_NOTIFY_ENABLE)),
    integer(NAMED(V4L2_CID_MPEG_ZDRV_FRAME_RATE), kOneFps, 960 * kOneFps, 30 * kOneFps),
    integer(NAMED(V4L2_CID_MPEG_ZDRV_OPERATING_RATE), 0, kAny, 30 * kOneFps),
    menu(NAMED(V4L2_CID_MPEG_VIDEO_ZDRV_INTRA_REFRESH_TYPE), upTo(1)),
    menu(NAMED(V4L2_CID_MPEG_ZDRV_VIDEO_BLUR_TYPES), upTo(V4L2_MPEG_ZDRV_BLUR_ADAPTIVE)),
    integer(NAMED(V4L2_CID_MPEG_ZDRV_QUALITY_BITRATE_BOOST), 0, 100, 0),
    integer(NAMED(V4L2_CID_MPEG_ZDRV_VENC_COMPLEXITY), 0, 100, 100),
    integer(NAMED(V4L2_CID_MPEG_ZDRV_SUPERFRAME), 0, 32, 0),
    integer(NAMED(V4L2_CID_MPEG_ZDRV_PRIORITY), -kAny, kAny, 1),
    integer(NAMED(V4L2_CID_MPEG_ZDRV_EARLY_NOTIFY_LINE_COUNT), 0, 8192, 0),
    integer(NAMED(V4L2_CID_MPEG_ZDRV_INPUT_METADATA_FD), -1, kAny, -1),
    integer(NAMED(V4L2_CID_MPEG_ZDRV_INTRA_REFRESH_PERIOD), 0, kAny, 0),
    integer(NAMED(V4L2_CID_MPEG_ZDRV_VIDEO_BLUR_RESOLUTION), 0, kAny, 0),
    integer(NAMED(V4L2_CID_MPEG_ZDRV_MIN_BITSTREAM_SIZE_OVERWRITE), 0, kAny, 0),
    integer(NAMED(V4L2_CID_MPEG_ZDRV_ENC_INPUT_COMPRESSION_RATIO), 0, kAny, 0),
    integer(NAMED(V4L2_CID_MPEG_ZDRV_CRITICAL_PRIORITY), 0, kAny, 0),
    integer(NAMED(V4L2_CID_MPEG_ZDRV_RESERVE_DURATION), 0, kAny, 0),
    integer(NAMED(V4L2_CID_MPEG_ZDRV_CLIENT_ID), 0, kAny, 0),
    integer(NAMED(V4L2_CID_MPEG_ZDRV_SW_FENCE_ID), 0, kAny, 0),
    readOnly(integer(NAMED(V4L2_CID_MPEG_ZDRV_SW_FENCE_FD), -1, kAny, -1)),
    readOnly(boolean(NAMED(V4L2_CID_MPEG_ZDRV_AV1D_FILM_GRAIN_PRESENT))),
};

#undef NAMED

/// The settings and a switch for each kind of metadata, by id.
constexpr auto kControls = [] {
    // The size is the exact sum of both sources, so the copy and the loop below fill the array
    // completely, and a new entry in either one enlarges it by itself.
    std::array<ControlSpec, std::size(kSettings) + kMetadataKinds.size()> all;
    auto next = std::ranges::copy(kSettings, all.begin()).out;
    // Continues where the settings ended. The value is a set of bits from 0 to kMetaAllBits, and
    // 0, with the metadata switched off, is the default.
    for (const MetadataKind& kind : kMetadataKinds) *next++ = integer(kind.control, "Metadata", 0, kMetaAllBits, 0);
    // findControl bisects by id and would miss entries if this order were lost. Positions in
    // ControlValues follow from it as well, so they can shift when a control is added and mustn't
    // be kept outside the program.
    std::ranges::sort(all, {}, &ControlSpec::id);
    return all;
}();
// Besides making room for all values, this keeps kCapacity itself free to mean "not found" in
// positionOf, as real positions are smaller.
static_assert(kControls.size() <= ControlValues::kCapacity);
// After sorting, equal ids are neighbours. With a duplicate, lower_bound would find the first
// entry and the second could not be reached; this also catches a metadata switch that shares its
// id with a setting.
static_assert(std::ranges::adjacent_find(kControls, {}, &ControlSpec::id) == kControls.end());

// An unknown id gives kCapacity, one past the last slot. The checked accesses of ControlValues
// turn that into std::out_of_range instead of touching a neighbour's value.
size_t positionOf(uint32_t id) {
    const ControlSpec* spec = findControl(id);
    return spec ? static_cast<size_t>(spec - kControls.data()) : ControlValues::kCapacity;
}

// Clamps first, then rounds the distance from the minimum to the nearest step, with halves going
// up. For rotation, 135 becomes (135 + 45) / 90 * 90 = 180, while 134 becomes 90. With a step of 1
// the clamped value is unchanged.
int32_t nearestStep(const ControlSpec& spec, int32_t value) {
    // Needs 64 bits: a range from -kAny to kAny is nearly 2^32 wide, so the difference would
    // overflow an int32_t.
    const int64_t above = int64_t{std::clamp(value, spec.minimum, spec.maximum)} - spec.minimum;
    return static_cast<int32_t>(spec.minimum + (above + spec.step / 2) / spec.step * spec.step);
}

}  // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and callers don't
// own it. positionOf relies on this to compute an index from it.
const ControlSpec* findControl(uint32_t id) {
    const auto found = std::ranges::lower_bound(kControls, id, {}, &ControlSpec::id);
    // lower_bound answers the first id that isn't smaller, which for an unknown id is its
    // successor or the end, hence both tests.
    return found != kControls.end() && found->id == id ? &*found : nullptr;
}

// Answers a positive errno, or 0 on success, and leaves `value` untouched when it refuses. Numbers
// out of range are adjusted, not refused: a bitrate of 300000000 becomes 220000000.
int admitControl(uint32_t id, int32_t& value) {
    const ControlSpec* spec = findControl(id);
    if (!spec) return EINVAL;
    if (spec->readOnly) return EACCES;
    if (spec->type == V4L2_CTRL_TYPE_MENU) {
        // Menu items are names, not quantities, so they aren't rounded to a neighbour. For the VP9
        // profile, with items 0 and 2, a 3 is out of range and gives ERANGE, while 1 falls in the
        // gap and gives EINVAL.
        if (value < spec->minimum || value > spec->maximum) return ERANGE;
        return spec->hasItem(static_cast<uint32_t>(value)) ? 0 : EINVAL;
    }
    // Any nonzero number counts as true and is stored as 1, so readers can compare booleans
    // directly.
    value = spec->type == V4L2_CTRL_TYPE_BOOLEAN ? value != 0 : nearestStep(*spec, value);
    return 0;
}

// Writes the defaults in table order, which is what makes positionOf valid for mValues. Slots
// beyond the table stay 0, and no control counts as set yet.
ControlValues::ControlValues() {
    std::ranges::transform(kControls, mValues.begin(), &ControlSpec::initial);
}

// Searches the table on each call. An unknown id throws std::out_of_range.
int32_t ControlValues::operator[](uint32_t id) const {
    return mValues.at(positionOf(id));
}

bool ControlValues::wasSet(uint32_t id) const {
    return mWasSet.test(positionOf(id));
}

// Marks the control as written even if the value equals the default, so wasSet can tell a
// deliberate default from an untouched one. For an unknown id, at() throws before anything has
// changed.
void ControlValues::set(uint32_t id, int32_t value) {
    const size_t position = positionOf(id);
    mValues.at(position) = value;
    mWasSet.set(position);
}

}  // namespace kv2::emulator
