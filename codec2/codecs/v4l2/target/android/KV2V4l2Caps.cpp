/*
 * Asks a V4L2 codec device what it can do and gives the answers in Codec2 terms. A query starts
 * from a parameter index, which tables turn into a control id, or into a walk over the device's
 * formats or frame sizes; mappers then translate the driver's numbers, and those without a
 * counterpart are logged or dropped. The codec is settled once, in the constructor, and decides
 * which controls the QP, profile and level queries use. Results are appended to the caller's
 * lists, so a list should be empty beforehand and be read only after `KV2_OK`.
 */
#include "KV2V4l2Caps.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "C2Config.h"
#include "KV2Log.h"
#include "KV2V4l2Driver.h"
#include "KV2V4l2Mappers.h"
#include "KV2VendorParams.h"
#include "MediaTypes.h"
#include "PixFormat.h"
#include "TargetSpec.h"

namespace kv2 {
namespace {

using v4l2::CompressedFmt;

constexpr Logger kLog{"KV2V4l2Caps"};
// Stands in for the codec when the media type is not in `kCodecs`. The object is made all the
// same, and lookups by codec then have to cope with a value that has no row.
constexpr CompressedFmt kUnknownCodec{0xFFFFFFFF};

// Several media types share a codec: Dolby Vision and HEIC streams are HEVC to the device, so
// their profiles and levels are read from the HEVC controls.
constexpr auto kCodecs = makeTable<std::string_view, CompressedFmt>({
    {kMediaTypeAvc, CompressedFmt::H264},
    {kMediaTypeHevc, CompressedFmt::HEVC},
    {kMediaTypeDolbyVision, CompressedFmt::HEVC},
    {kMediaTypeHeic, CompressedFmt::HEVC},
    {kMediaTypeVp9, CompressedFmt::VP9},
    {kMediaTypeAv1, CompressedFmt::AV1},
});

/// The control behind each parameter that has one range.
constexpr auto kRangeControls = makeTable<uint32_t, uint32_t>({
    {C2StreamBitrateInfo::output::kIndex, V4L2_CID_MPEG_VIDEO_BITRATE},
    {C2StreamComplexityTuning::output::kIndex, V4L2_CID_MPEG_ZDRV_VENC_COMPLEXITY},
    {C2StreamQualityTuning::output::kIndex, V4L2_CID_MPEG_VIDEO_CONSTANT_QUALITY},
    {C2VideoBaseLayerTuning::output::kIndex, V4L2_CID_MPEG_VIDEO_BASELAYER_PRIORITY_ID},
    {C2VideoChromaQPOffsetSetting::output::kIndex, V4L2_CID_MPEG_VIDEO_H264_CHROMA_QP_INDEX_OFFSET},
    {C2VideoDynamicFrameRateTuning::output::kIndex, V4L2_CID_MPEG_ZDRV_FRAME_RATE},
    {C2VideoEarlyNotifyLineCountInfo::input::kIndex, V4L2_CID_MPEG_ZDRV_EARLY_NOTIFY_LINE_COUNT},
    {C2VideoEarlyNotifySetting::input::kIndex, V4L2_CID_MPEG_ZDRV_EARLY_NOTIFY_ENABLE},
    {C2VideoLTRCountSetting::input::kIndex, V4L2_CID_MPEG_VIDEO_LTR_COUNT},
    {C2VideoLTRMarkTuning::input::kIndex, V4L2_CID_MPEG_VIDEO_FRAME_LTR_INDEX},
    {C2VideoLTRUseTuning::input::kIndex, V4L2_CID_MPEG_VIDEO_USE_LTR_FRAMES},
    {C2VideoPictureOrderTuning::output::kIndex, V4L2_CID_MPEG_VIDEO_DEC_DISPLAY_DELAY_ENABLE},
    {C2VideoRotationTuning::input::kIndex, V4L2_CID_ROTATE},
    {C2VideoSliceModeDecodeSetting::kIndex, V4L2_CID_MPEG_VIDEO_DECODER_SLICE_INTERFACE},
    {C2VideoSliceSizeByteModeTuning::output::kIndex, V4L2_CID_MPEG_VIDEO_MULTI_SLICE_MAX_BYTES},
    {C2VideoSliceSizeMBModeTuning::output::kIndex, V4L2_CID_MPEG_VIDEO_MULTI_SLICE_MAX_MB},
    {C2VideoVBVDelayTuning::input::kIndex, V4L2_CID_MPEG_VIDEO_VBV_DELAY},
});

// The order within a row is a contract: minimum then maximum, for I, P and B frames.
// `queryQPRanges` appends its ranges in this order with no label, so a reader can tell them apart
// by position alone.
constexpr auto kQpRangeControls = makeTable<CompressedFmt, std::array<uint32_t, 6>>({
    {CompressedFmt::H264,
     {V4L2_CID_MPEG_VIDEO_H264_I_FRAME_MIN_QP, V4L2_CID_MPEG_VIDEO_H264_I_FRAME_MAX_QP,
      V4L2_CID_MPEG_VIDEO_H264_P_FRAME_MIN_QP, V4L2_CID_MPEG_VIDEO_H264_P_FRAME_MAX_QP,
      V4L2_CID_MPEG_VIDEO_H264_B_FRAME_MIN_QP, V4L2_CID_MPEG_VIDEO_H264_B_FRAME_MAX_QP}},
    {CompressedFmt::HEVC,
     {V4L2_CID_MPEG_VIDEO_HEVC_I_FRAME_MIN_QP, V4L2_CID_MPEG_VIDEO_HEVC_I_FRAME_MAX_QP,
      V4L2_CID_MPEG_VIDEO_HEVC_P_FRAME_MIN_QP, V4L2_CID_MPEG_VIDEO_HEVC_P_FRAME_MAX_QP,
      V4L2_CID_MPEG_VIDEO_HEVC_B_FRAME_MIN_QP, V4L2_CID_MPEG_VIDEO_HEVC_B_FRAME_MAX_QP}},
});

/// No device has more menu items, formats or frame sizes than this; one that claims more is asked only so far, so
/// that a component is made in good time whatever its device answers.
constexpr uint32_t kLongestWalk = 256;

CompressedFmt codecOf(const std::string& mediaType) {
    if (const auto codec = kCodecs.find(mediaType)) return *codec;
    return KV2_FAIL(kLog, kUnknownCodec, "KV2V4l2Caps: unknown mime %s", mediaType.c_str());
}

// Gives nothing for an index without a range control, which `queryParamRanges` uses as its test
// for a known parameter. The frame QP is decided before the table is searched, because H264 has
// its own control and every other codec gets the HEVC one.
std::optional<uint32_t> rangeControlOf(uint32_t index, CompressedFmt codec) {
    if (index != C2VideoFrameQPTuning::output::kIndex) return kRangeControls.find(index);
    return codec == CompressedFmt::H264 ? V4L2_CID_MPEG_VIDEO_H264_I_FRAME_QP : V4L2_CID_MPEG_VIDEO_HEVC_I_FRAME_QP;
}

// The driver fills in the rest of the structure from the id. A refusal gives nothing and is not
// logged here, so callers just pass the failure on.
std::optional<v4l2_queryctrl> describeControl(KV2V4l2Driver& driver, uint32_t id) {
    v4l2_queryctrl control{.id = id};
    if (driver.queryControl(&control) != 0) return std::nullopt;
    return control;
}

// Adds one range in the order minimum, maximum, step, default, or leaves the list alone if the
// driver refuses. The signed limits are stored as unsigned with their bits kept: a minimum of -12
// becomes 4294967284 and is -12 again once cast to `int32_t`.
int appendRange(KV2V4l2Driver& driver, uint32_t id, KV2V4l2Caps::Ranges* ranges) {
    const auto control = describeControl(driver, id);
    if (!control) return KV2_ERROR;
    ranges->push_back({static_cast<uint32_t>(control->minimum), static_cast<uint32_t>(control->maximum),
                       static_cast<uint32_t>(control->step), static_cast<uint32_t>(control->default_value)});
    return KV2_OK;
}

/// The items of a menu control that the driver accepts; a menu may have holes.
std::vector<uint32_t> menuItems(KV2V4l2Driver& driver, const v4l2_queryctrl& control) {
    // Counted in 64 bits, because a control that spans the whole `int32_t` range claims 4294967296
    // items, which would overflow an int.
    const int64_t claimed = int64_t{control.maximum} - control.minimum + 1;
    if (claimed > kLongestWalk) {
        KV2_LOGE(kLog, "Menu %#x claims %lld items; only the first %u are asked for", control.id,
                 static_cast<long long>(claimed), kLongestWalk);
    }
    // The last item to ask for, inclusive. With a minimum of 0 and a maximum of 1000, 1001 items
    // are claimed and the walk ends at 255. If the maximum lies below the minimum, the last item
    // does too, and the loop does not run.
    const int64_t last = control.minimum + std::min<int64_t>(claimed, kLongestWalk) - 1;
    std::vector<uint32_t> items;
    // Runs in 64 bits so that stepping past a maximum of `INT32_MAX` cannot overflow. An item that
    // the driver refuses is skipped, not taken as the end: for items 1 to 4 with a hole at 3, the
    // result is 1, 2, 4.
    for (int64_t item = control.minimum; item <= last; ++item) {
        v4l2_querymenu menu{.id = control.id, .index = static_cast<uint32_t>(item)};
        if (driver.queryMenu(&menu) == 0) items.push_back(static_cast<uint32_t>(item));
    }
    return items;
}

// What a translator gets: the accepted items and the default, still as the driver's numbers, with
// the parameter's index for the log.
struct Menu {
    uint32_t paramIndex;
    std::vector<uint32_t> items;
    uint32_t defaultItem;
};

// Translates through the mapper's table, whose keys are the driver's items. Items without a row
// are left out with a warning, and the others keep the order of the menu. The default is looked up
// on its own; if it has no row, `*defaultValue` stays as the caller set it, so callers should
// initialise it.
template <class Mapper>
void translateMenu(const Menu& menu, KV2V4l2Caps::Values* values, uint32_t* defaultValue) {
    using Item = decltype(Mapper::kMap.rows.front().key);
    for (uint32_t number : menu.items) {
        const Item item{number};
        if (const auto value = Mapper::kMap.find(item)) {
            values->push_back(*value);
            KV2_LOGV(kLog, "Param %#x: added c2 cap: %s for v4l2 cap %s", menu.paramIndex, Str(*value), Str(item));
        } else {
            KV2_LOGW(kLog, "Param: %#x, c2 cap not found for v4l2 cap %s", menu.paramIndex, Str(item));
        }
    }
    const Item item{menu.defaultItem};
    if (const auto value = Mapper::kMap.find(item)) {
        *defaultValue = *value;
        KV2_LOGV(kLog, "Param %#x: set c2 default cap: %s for v4l2 cap %s", menu.paramIndex, Str(*value), Str(item));
    } else {
        KV2_LOGE(kLog, "Param: %#x, c2 default cap not found for v4l2 cap %s", menu.paramIndex, Str(item));
    }
}

// Needs a function of its own because the control's items are plain numbers with no mapper. Unlike
// `translateMenu`, it always writes the default, falling back on no prepended headers, and it
// drops unknown items without a log line.
void translateHeaderMenu(const Menu& menu, KV2V4l2Caps::Values* values, uint32_t* defaultValue) {
    constexpr auto kModes = makeTable<uint32_t, C2Config::prepend_header_mode_t>(
        {{0, C2Config::PREPEND_HEADER_TO_NONE}, {1, C2Config::PREPEND_HEADER_TO_ALL_SYNC}});
    for (uint32_t item : menu.items) {
        if (const auto mode = kModes.find(item)) values->push_back(*mode);
    }
    *defaultValue = kModes.find(menu.defaultItem).value_or(C2Config::PREPEND_HEADER_TO_NONE);
}

// The function pointer hides which mapper is used, so that menus with different item types fit in
// one table.
struct MenuControl {
    uint32_t id;
    void (*translate)(const Menu& menu, KV2V4l2Caps::Values* values, uint32_t* defaultValue);
};

// To support another menu parameter, add a row here: `queryParamValues` tests for the index in
// this table and `queryMenu` takes both control and translator from it.
constexpr auto kMenuControls = makeTable<uint32_t, MenuControl>({
    {C2PrependHeaderModeSetting::kIndex, {V4L2_CID_MPEG_VIDEO_PREPEND_SPSPPS_TO_IDR, translateHeaderMenu}},
    {C2StreamBitrateModeTuning::output::kIndex,
     {V4L2_CID_MPEG_VIDEO_BITRATE_MODE, translateMenu<v4l2::KV2RCModeMapper>}},
    {C2VideoBitRateModeExtTuning::output::kIndex,
     {V4L2_CID_MPEG_VIDEO_BITRATE_MODE, translateMenu<v4l2::KV2ExtRCModeMapper>}},
    {C2VideoIntraRefreshTypeSetting::output::kIndex,
     {V4L2_CID_MPEG_VIDEO_ZDRV_INTRA_REFRESH_TYPE, translateMenu<v4l2::KV2IRTypeMapper>}},
});

// The mapper runs from Codec2 format to V4L2 format, hence the search by value with `findKey`. The
// lookup has to come first, since whether a format is compressed is asked of the Codec2 one.
void appendFormat(uint32_t fourcc, bool withoutCompressed, KV2V4l2Caps::Values* formats) {
    const auto format = v4l2::KV2PixFmtMapper::kMap.findKey(v4l2::PixFmtV4L2{fourcc});
    if (!format) {
        KV2_LOGW(kLog, "c2 format not found for v4l2 format %#x", fourcc);
    } else if (withoutCompressed && PixFormat::IsCompressed(*format)) {
        KV2_LOGE(kLog, "unsupported c2 format: %s for v4l2 format %#x", PixFormat::Str(*format), fourcc);
    } else {
        formats->push_back(*format);
        KV2_LOGV(kLog, "Added c2 format: %s for v4l2 format %#x", PixFormat::Str(*format), fourcc);
    }
}

// The sizes that a device lists one by one are taken as the span from the smallest to the largest, width and height
// apart, with a step of one: a caller asks for the size of its stream, which need not be one of those listed.
v4l2_frmsize_stepwise spanOfDiscreteSizes(KV2V4l2Driver& driver, const v4l2_frmsizeenum& first) {
    // The caller has already read index 0, so the span starts as that one size and the loop goes
    // on from 1. Sizes of 1920x1080 and 1080x1920 give 1080 to 1920 for both width and height.
    const v4l2_frmsize_discrete& size = first.discrete;
    v4l2_frmsize_stepwise span{size.width, size.width, 1, size.height, size.height, 1};
    for (uint32_t index = 1; index < kLongestWalk; ++index) {
        v4l2_frmsizeenum sizes{.index = index, .pixel_format = first.pixel_format};
        // A refusal is the usual end of the list, not an error, so what was gathered so far is the
        // answer.
        if (driver.queryFrameSizes(&sizes) != 0 || sizes.type != V4L2_FRMSIZE_TYPE_DISCRETE) return span;
        span.min_width = std::min(span.min_width, sizes.discrete.width);
        span.max_width = std::max(span.max_width, sizes.discrete.width);
        span.min_height = std::min(span.min_height, sizes.discrete.height);
        span.max_height = std::max(span.max_height, sizes.discrete.height);
    }
    KV2_LOGE(kLog, "Frame sizes: only the first %u are read", kLongestWalk);
    return span;
}

/// The answer for index 0, read for its type.
std::optional<v4l2_frmsize_stepwise> limitsOf(KV2V4l2Driver& driver, const v4l2_frmsizeenum& sizes) {
    // The type tells which member of the union is valid, so it has to be checked before either is
    // read. A type outside these three gives nothing, and the caller reports it.
    switch (sizes.type) {
        case V4L2_FRMSIZE_TYPE_STEPWISE: return sizes.stepwise;
        case V4L2_FRMSIZE_TYPE_CONTINUOUS: {
            v4l2_frmsize_stepwise limits = sizes.stepwise;
            // A continuous range allows every size between its limits, so the steps are set to one
            // whatever the driver left in them.
            limits.step_width = limits.step_height = 1;
            return limits;
        }
        case V4L2_FRMSIZE_TYPE_DISCRETE: return spanOfDiscreteSizes(driver, sizes);
        default: return std::nullopt;
    }
}

// Decides which profiles depend on the platform's HDR preset; for the others,
// `querySupportedProfiles` does not consult it.
bool isHdrProfile(VideoProfileType profile) {
    return profile == HEVC_PROFILE_MAIN10 || profile == VP9_PROFILE_2 || profile == VP9_PROFILE_3;
}

/// `what` names the driver's number in the log.
void appendLevel(const v4l2::DriverLevel& driverLevel, const char* what, KV2V4l2Caps::Values* levels) {
    constexpr int kTierShift = 16;
    // Packs tier and level into one number for the log only: tier 1 with level 5 is shown as
    // 0x10005. The lookup below uses the separate fields.
    const uint32_t number = (driverLevel.tier << kTierShift) + driverLevel.value;
    if (const auto level = v4l2::KV2V4L2LevelMapper::kMap.findKey(driverLevel)) {
        levels->push_back(*level);
        KV2_LOGV(kLog, "Added c2 level: %s for v4l2 %s %#x", Str(*level), what, number);
    } else {
        KV2_LOGE(kLog, "c2 level not found for v4l2 %s %#x", what, number);
    }
}

}  // namespace

KV2V4l2Caps::KV2V4l2Caps(const std::string& mediaType, std::shared_ptr<KV2V4l2Driver> driver)
    : mDriver(std::move(driver)), mCodec(codecOf(mediaType)) {}

KV2V4l2Caps::~KV2V4l2Caps() = default;

// Formats are tested first because they are listed per queue and have no row among the menu
// controls. For them `*defaultValue` is not written, so the caller's own value stands.
int KV2V4l2Caps::queryParamValues(uint32_t index, Values* values, uint32_t* defaultValue) {
    if (index == C2StreamPixelFormatInfo::input::kIndex || index == C2StreamPixelFormatInfo::output::kIndex) {
        return queryFormats(index, values, defaultValue);
    }
    if (kMenuControls.find(index)) return queryMenu(index, values, defaultValue);
    return KV2_FAIL(kLog, KV2_ERROR, "queryParamValues: unknown paramType %#x", index);
}

// The number of ranges appended depends on the index: two for sizes, six for quantization and one
// for a plain control.
int KV2V4l2Caps::queryParamRanges(uint32_t index, Ranges* ranges) {
    switch (index) {
        case C2StreamPictureSizeInfo::input::kIndex:
        case C2StreamPictureSizeInfo::output::kIndex:
        case C2StreamMaxPictureSizeTuning::output::kIndex:
        case C2VideoDownScalarSetting::output::kIndex: return queryFrameSizes(index, ranges);
        case C2StreamPictureQuantizationTuning::output::kIndex: return queryQPRanges(index, ranges);
        default:
            if (rangeControlOf(index, mCodec)) return queryControl(index, ranges);
            return KV2_FAIL(kLog, KV2_ERROR, "queryParamRanges: unknown paramType %#x", index);
    }
}

// The index is ignored, since all the size parameters get the same limits. Width is appended
// before height, and the smallest size serves as the default: widths of 96 to 8192 in steps of 2
// give 96, 8192, 2, 96.
int KV2V4l2Caps::queryFrameSizes(uint32_t, Ranges* ranges) {
    v4l2_frmsizeenum sizes{.pixel_format = V4L2_PIX_FMT_ZDRV_NV12_PKCM};
    if (mDriver->queryFrameSizes(&sizes) != 0) return KV2_ERROR;
    const std::optional<v4l2_frmsize_stepwise> limits = limitsOf(*mDriver, sizes);
    if (!limits) return KV2_FAIL(kLog, KV2_ERROR, "queryFrameSizes: unknown frame size type %u", sizes.type);
    ranges->push_back({limits->min_width, limits->max_width, limits->step_width, limits->min_width});
    ranges->push_back({limits->min_height, limits->max_height, limits->step_height, limits->min_height});
    return KV2_OK;
}

int KV2V4l2Caps::queryControl(uint32_t index, Ranges* ranges) {
    const auto id = rangeControlOf(index, mCodec);
    if (!id) return KV2_FAIL(kLog, KV2_ERROR, "queryControl: unknown paramType %#x", index);
    return appendRange(*mDriver, *id, ranges);
}

// A codec without a row fails before the driver is asked. If a later control fails, the ranges
// already appended stay in the list, so the status has to be checked before the list is used.
int KV2V4l2Caps::queryQPRanges(uint32_t, Ranges* ranges) {
    const auto ids = kQpRangeControls.find(mCodec);
    if (!ids) return KV2_ERROR;
    for (uint32_t id : *ids) {
        if (appendRange(*mDriver, id, ranges) != KV2_OK) return KV2_ERROR;
    }
    return KV2_OK;
}

int KV2V4l2Caps::queryMenu(uint32_t index, Values* values, uint32_t* defaultValue) {
    const auto menu = kMenuControls.find(index);
    if (!menu) return KV2_FAIL(kLog, KV2_ERROR, "queryMenu: unknown paramType %#x", index);
    const auto control = describeControl(*mDriver, menu->id);
    if (!control) return KV2_ERROR;
    // The items are read before the translator runs, so translators never talk to the driver. An
    // empty menu still counts as success.
    menu->translate({index, menuItems(*mDriver, *control), static_cast<uint32_t>(control->default_value)}, values,
                    defaultValue);
    return KV2_OK;
}

int KV2V4l2Caps::queryFormats(uint32_t index, Values* values, uint32_t*) {
    // With this target feature on, compressed formats are withheld even though the device lists
    // them.
    const bool withoutCompressed = isTargetFeatureEnabled("platform_disable_pkcm");
    const auto port = C2Param::Index(index).forInput() ? v4l2::PortType::IN : v4l2::PortType::OUT;
    for (uint32_t position = 0; position < kLongestWalk; ++position) {
        v4l2_fmtdesc format{.index = position, .type = raw(port)};
        // V4L2 has no count of formats to ask for: the first index refused marks the end. A queue
        // that refuses index 0 therefore gives an empty list and `KV2_OK`.
        if (mDriver->queryFormat(&format) != 0) return KV2_OK;
        appendFormat(format.pixelformat, withoutCompressed, values);
    }
    KV2_LOGE(kLog, "Formats of queue %u: only the first %u are read", raw(port), kLongestWalk);
    return KV2_OK;
}

// Encoding and decoding have separate bits in the preset, so HDR can be off for one and on for the
// other. A preset that cannot be read counts as 0, which disables nothing.
int KV2V4l2Caps::queryHdrProfileSupport(ComponentKind kind, VideoProfileType profile) {
    const std::optional<int> preset = targetPreset(kDisableHdrPreset);
    if (!preset) KV2_LOGW(kLog, "Failed to read platform HDR value");
    const auto disabled = static_cast<HdrFlags>(preset.value_or(0));
    if ((disabled & (kind == ComponentKind::Encoder ? ENC_HDR_DISABLE : DEC_HDR_DISABLE)) == 0) return KV2_OK;
    return KV2_FAIL(kLog, KV2_CANNOT_DO, "HDR profile (%s) not supported [%s]", Str(profile), Str(disabled));
}

int KV2V4l2Caps::querySupportedProfiles(ComponentKind kind, Values* profiles, VideoProfileType* defaultProfile) {
    const auto id = v4l2::KV2V4L2ProfileIdMapper::kMap.find(mCodec);
    if (!id) return KV2_FAIL(kLog, KV2_ERROR, "KV2V4L2ProfileIdMapper: failed for codec: %s", Str(mCodec));
    const auto control = describeControl(*mDriver, *id);
    if (!control) return KV2_ERROR;
    KV2_LOGV(kLog, "KV2V4L2ProfileMapper: min %d max %d default %d", control->minimum, control->maximum,
             control->default_value);

    // The key includes the codec because the same item number means different profiles in
    // different codecs.
    const auto profileOf = [this](uint32_t item) { return v4l2::KV2V4L2ProfileMapper::kMap.findKey({mCodec, item}); };
    // Callers that want only the list may pass null. If the driver's default has no counterpart,
    // the variable keeps the value that it came with, so it should be initialised.
    if (defaultProfile != nullptr) {
        if (const auto profile = profileOf(control->default_value)) {
            *defaultProfile = *profile;
        } else {
            KV2_LOGE(kLog, "KV2V4L2ProfileMapper: failed for v4l2 default profile %#x (codec %s)",
                     control->default_value, Str(mCodec));
        }
    }
    // A profile is added if it has a counterpart and, when it is an HDR one, if the preset allows
    // it for this kind of component. One that is refused is left out and the walk goes on.
    for (uint32_t item : menuItems(*mDriver, *control)) {
        const auto profile = profileOf(item);
        if (!profile) {
            KV2_LOGE(kLog, "c2 profile not found for v4l2 profile %#x", item);
        } else if (!isHdrProfile(*profile) || queryHdrProfileSupport(kind, *profile) == KV2_OK) {
            profiles->push_back(*profile);
            KV2_LOGV(kLog, "Added c2 profile: %s for v4l2 profile %#x", Str(*profile), item);
        }
    }
    return KV2_OK;
}

int KV2V4l2Caps::querySupportedLevels(Values* levels) {
    // HEVC branches off first because its levels come from two controls, tier and level, where the
    // other codecs have one.
    if (mCodec == CompressedFmt::HEVC) return querySupportedLevelsHevc(levels);
    const auto id = v4l2::KV2V4L2LevelIdMapper::kMap.find(mCodec);
    if (!id) return KV2_FAIL(kLog, KV2_ERROR, "KV2V4L2LevelIdMapper: failed for codec: %s", Str(mCodec));
    const auto control = describeControl(*mDriver, *id);
    if (!control) return KV2_ERROR;
    KV2_LOGV(kLog, "KV2V4L2LevelMapper: min %d max %d default %d", control->minimum, control->maximum,
             control->default_value);
    // The tier is not set here; the mapper compares whole `DriverLevel` values, so rows for these
    // codecs have to leave it at its default too.
    for (uint32_t item : menuItems(*mDriver, *control)) appendLevel({.codec = mCodec, .value = item}, "level", levels);
    return KV2_OK;
}

int KV2V4l2Caps::querySupportedLevelsHevc(Values* levels) {
    const auto tier = describeControl(*mDriver, V4L2_CID_MPEG_VIDEO_HEVC_TIER);
    if (!tier) return KV2_ERROR;
    const auto level = describeControl(*mDriver, V4L2_CID_MPEG_VIDEO_HEVC_LEVEL);
    if (!level) return KV2_ERROR;
    KV2_LOGV(kLog, "KV2V4L2LevelMapperHevc: Tier: min %d max %d default %d, Level: min %d max %d default %d",
             tier->minimum, tier->maximum, tier->default_value, level->minimum, level->maximum, level->default_value);

    // Both menus are read before the loops, so the level menu is asked for once and not again for
    // each tier.
    const std::vector<uint32_t> tierItems = menuItems(*mDriver, *tier);
    const std::vector<uint32_t> levelItems = menuItems(*mDriver, *level);
    uint32_t pairs = 0;
    for (uint32_t tierItem : tierItems) {
        for (uint32_t levelItem : levelItems) {
            // The limit on a single menu does not bound the product of two. With 2 tiers of 200
            // levels each, all 200 pairs of the first tier and 56 of the second are read, and the
            // 257th pair ends the walk.
            if (pairs++ == kLongestWalk) {
                // What was read so far stands: the levels of a device that claims too many are still its own.
                KV2_LOGE(kLog, "Tier levels: only the first %u pairs are read", kLongestWalk);
                return KV2_OK;
            }
            appendLevel({mCodec, tierItem, levelItem}, "tier level", levels);
        }
    }
    return KV2_OK;
}

}  // namespace kv2
