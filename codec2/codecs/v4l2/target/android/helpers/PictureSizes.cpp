// Picture sizes, and what follows from them: the input buffer's size and a still image's tiles.
#include <algorithm>
#include <limits>

#include "CapsCommon.h"

namespace kv2::caps {

using HeifMode = C2VideoHeifModeSetting::input;
using MaxBufferSize = C2StreamMaxBufferSizeInfo::input;
using MaxSize = C2StreamMaxPictureSizeTuning::output;
using TileLayout = C2StreamTileLayoutInfo::output;

namespace standard {

constexpr uint32_t kMacroblockSide = 16;
constexpr SizeRanges kFallbackSizes{.width = {.min = 128, .max = 4096, .step = 16, .defaultValue = 1920},
                                    .height = {.min = 128, .max = 4096, .step = 16, .defaultValue = 1088}};

static std::string describe(const SizeRanges& sizes) {
    return formatText("min [%d %d] max [%d %d] default [%d %d]", sizes.width.min, sizes.height.min, sizes.width.max,
                      sizes.height.max, sizes.width.defaultValue, sizes.height.defaultValue);
}

/// The device works on whole macroblocks, so a size off the range's steps stands for their extent. A size that the
/// range holds is the device's own word, even where its last macroblock reaches beyond the range's end.
template <class Size>
static C2R checkDimension(C2P<Size>& me, uint32_t& requested, uint32_t previous, const char* refusal) {
    if (me.holdsSupportedValue(requested)) return C2_OK;
    const uint64_t padded = roundUp(requested, kMacroblockSide);
    if (padded <= std::numeric_limits<uint32_t>::max() && me.supports(requested, padded)) return C2_OK;
    requested = previous;
    return KV2_FAIL(kLog, me.badValue(requested), "%s", refusal);
}

template <class Size>
static C2R checkSize(const C2P<Size>& old, C2P<Size>& me) {
    C2R result = checkDimension(me, me->width, old->width, "requested width is not supported");
    return result.plus(checkDimension(me, me->height, old->height, "requested height is not supported"));
}

static C2R PictureSizeDecOutputSetter(bool, const C2P<OutputSize>& old, C2P<OutputSize>& me) {
    KV2_LOGD(kLog, "PictureSizeDecOutputSetter called %ux%u", me->width, me->height);
    return checkSize(old, me);
}

static C2R PictureSizeEncOutputSetter(bool, const C2P<OutputSize>& old, C2P<OutputSize>& me,
                                      const C2P<DownScalar>& scaled) {
    KV2_LOGD(kLog, "PictureSizeEncOutputSetter called %ux%u", me->width, me->height);
    if (scaled->outputWidth != kNoDownscaling && scaled->outputHeight != kNoDownscaling) {
        KV2_LOGE(kLog, "Downscalar enabled");
        me->fields() = {scaled->outputWidth, scaled->outputHeight};
    }
    return checkSize(old, me);
}

void PictureSizeOutputHelper::declare(const Component& component) {
    const SizeRanges sizes = querySizes(component, Param::kIndex, kFallbackSizes, FailureLine::DeviceFailedWithStatus);
    offer(component.isDecoder() ? "raw.size" : "coded.size")
        .defaultValue({640, 480})
        .field(&Param::width, range(sizes.width))
        .field(&Param::height, range(sizes.height));
    if (component.isEncoder()) {
        setter(PictureSizeEncOutputSetter);
    } else {
        setter(PictureSizeDecOutputSetter);
    }
    KV2_LOGV(kLog, "PictureSizeOutputHelper: %s", describe(sizes).c_str());
}

static C2R PictureSizeInputSetter(bool, const C2P<InputSize>& old, C2P<InputSize>& me) {
    KV2_LOGD(kLog, "PictureSizeInputSetter called %ux%u", me->width, me->height);
    return checkSize(old, me);
}

static C2PictureSizeStruct sizeOf(int32_t width, int32_t height) {
    return {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

void PictureSizeInputHelper::declare(const Component& component) {
    const SizeRanges sizes = querySizes(component, Param::kIndex, kFallbackSizes);
    offer(component.isEncoder() ? "raw.size" : "coded.size")
        .defaultValue(sizeOf(sizes.width.defaultValue, sizes.height.defaultValue))
        .field(&Param::width, range(sizes.width))
        .field(&Param::height, range(sizes.height))
        .setter(PictureSizeInputSetter);
    KV2_LOGI(kLog, "PictureSizeInputHelper: %s", describe(sizes).c_str());
}

// The input buffer's size follows from the maximum, so a maximum beyond what the device decodes is refused, dimension
// by dimension, like any other picture size.
static C2R MaxPictureSizeSetter(bool, const C2P<MaxSize>& old, C2P<MaxSize>& me, const C2P<OutputSize>& output,
                                const C2P<HeifMode>& heif) {
    KV2_LOGD(kLog, "MaxPictureSizeSetter called %ux%u", me->width, me->height);
    if (heif->value) {
        KV2_LOGD(kLog, "Override max picture size to %ux%u for heif decoder", output->width, output->height);
        me->fields() = output->fields();
    }
    C2R result = checkDimension(me, me->width, old->width, "requested maximum width is not supported");
    result.plus(checkDimension(me, me->height, old->height, "requested maximum height is not supported"));
    if (me->width >= output->width && me->height >= output->height) return result;
    return result.plus(KV2_FAIL(kLog, C2_BAD_STATE, "max size must equal to/greater than output size"));
}

/// Within the range, even where the range is one that no device could have.
static int32_t within(const Range& limits, int32_t value) {
    return std::max(limits.min, std::min(value, limits.max));
}

void MaxPictureSizeOutputHelper::declare(const Component& component) {
    if (!component.isDecoder()) return;
    constexpr int32_t kHdWidth = 1920;
    constexpr double kHdAspect = 1.778;
    constexpr double kCinemaAspect = 1.896;

    const SizeRanges sizes = querySizes(component, Param::kIndex, kFallbackSizes);
    const int32_t width = sizes.width.max;
    const auto height = static_cast<int32_t>(width / (width == kHdWidth ? kHdAspect : kCinemaAspect));
    offer("raw.max-size")
        .defaultValue(sizeOf(width, within(sizes.height, height)))
        .field(&Param::width, range(sizes.width))
        .field(&Param::height, range(sizes.height))
        .setter(MaxPictureSizeSetter, Strict::No);
    KV2_LOGI(kLog, "MaxPictureSizeOutputHelper: %s", describe(sizes).c_str());
}

namespace {

/// An input buffer holds so many macroblocks, if they are compressed by that ratio.
struct BufferBudget {
    uint64_t macroblocks;
    uint32_t compressionRatio;
};

}  // namespace

static BufferBudget budgetFor(std::string_view mediaType, const C2PictureSizeStruct& picture,
                              const C2PictureSizeStruct& largest, bool secure) {
    constexpr uint64_t kMacroblocks1080p = 8160;
    constexpr uint64_t kMacroblocks4k = 36864;

    const uint64_t pictureBlocks =
        uint64_t{divideRoundingUp(picture.width, kMacroblockSide)} * divideRoundingUp(picture.height, kMacroblockSide);
    const uint64_t largestBlocks = uint64_t{largest.width} * largest.height / kPixelsPerMacroblock;
    const uint32_t secureFactor = secure ? 2 : 1;

    if (mediaType == kMediaTypeHeic) return {pictureBlocks, 1};
    if (pictureBlocks > kMacroblocks4k) return {largestBlocks, 4 * secureFactor};
    if (largestBlocks < kMacroblocks4k) return {std::max(largestBlocks, kMacroblocks1080p), 1};
    return {kMacroblocks4k, (mediaType == kMediaTypeVp9 ? 1 : 2) * secureFactor};
}

static bool mayBeTenBit(std::string_view mediaType) {
    const std::optional<int> disabled = targetPreset(kDisableHdrPreset);
    if (!disabled) KV2_LOGD(kLog, "Failed to read platform hdr value");
    if (disabled.value_or(0) & DEC_HDR_DISABLE) return false;
    return mediaType == kMediaTypeVp9 || mediaType == kMediaTypeHevc || mediaType == kMediaTypeAv1;
}

static C2R MaxInputBufferSizeGetter(bool, C2P<MaxBufferSize>& me, const C2P<MaxSize>& largest,
                                    const C2P<C2VideoBaseMediaTypeSetting::input>& mediaType,
                                    const C2P<C2VideoBaseProfileLevelInfo::input>&, const C2P<OutputSize>& output,
                                    const C2P<C2SecureModeTuning>& secure) {
    constexpr uint64_t kBytesPerMacroblock = kPixelsPerMacroblock * 3 / 2;
    constexpr uint64_t kPage = 4096;
    constexpr uint64_t kLargest = std::numeric_limits<uint32_t>::max() / kPage * kPage;

    const BufferBudget budget =
        budgetFor(textOf(mediaType), *output, *largest, secure->value == C2Config::SM_READ_PROTECTED);
    uint64_t size = saturate<uint32_t>(budget.macroblocks) * kBytesPerMacroblock / budget.compressionRatio;
    if (mayBeTenBit(textOf(mediaType))) size += size / 4;
    me->value = static_cast<uint32_t>(std::clamp(roundUp(size, kPage), kPage, kLargest));
    KV2_LOGD(kLog, "MaxInputBufferSizeGetter: buffer size updated to %u", me->value);
    return C2_OK;
}

void MaxBufferSizeInputHelper::declare(const Component& component) {
    if (!component.isDecoder()) return;
    constexpr uint32_t kRaw4kFrame = 4096 * 2160 * 3 / 2;
    const bool takesWholeFrame = component.isAvc() || component.isDolbyVision() || component.codes(kMediaTypeVp9) ||
                                 component.codes(kMediaTypeAv1);
    offer("input.buffers.max-size")
        .defaultValue({takesWholeFrame ? kRaw4kFrame : kRaw4kFrame / 2})
        .supports(any())
        .setter(MaxInputBufferSizeGetter);
}

static C2R CropRectInputSetter(bool, const C2P<C2StreamCropRectInfo::input>&, C2P<C2StreamCropRectInfo::input>& me) {
    KV2_LOGD(kLog, "CropRectInputSetter called (%u,%u), [%ux%u]", me->left, me->top, me->width, me->height);
    return C2_OK;
}

void CropRectInputHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("coded.crop", kPersistent).supports(any()).setter(CropRectInputSetter);
}

constexpr uint32_t kTileSide = 512;

static uint32_t tilesAcross(uint32_t pixels) {
    return divideRoundingUp(pixels, kTileSide);
}

static C2R checkTileSide(C2P<TileLayout>& me, uint32_t& side, const char* refusal) {
    if (me.holdsSupportedValue(side)) return C2_OK;
    side = kTileSide;
    return KV2_FAIL(kLog, me.badValue(side), "%s", refusal);
}

static C2R TileLayoutSetter(bool, C2P<TileLayout>& me, const C2P<OutputSize>& output, const C2P<InputSize>& input) {
    KV2_LOGD(kLog, "TileLayoutSetter called In[%ux%u] Out:[%ux%u]", input->width, input->height, output->width,
             output->height);
    C2R result = checkTileSide(me, me->tile.width, "requested tile width is not supported");
    result.plus(checkTileSide(me, me->tile.height, "requested tile height is not supported"));
    me->rows = tilesAcross(input->height);
    me->columns = tilesAcross(input->width);
    me->order = C2Config::SCAN_LEFT_TO_RIGHT_THEN_DOWN;
    KV2_LOGD(kLog, "Tile WxH = %ux%u, Count = %ux%u, Order = %u", me->tile.width, me->tile.height, me->rows,
             me->columns, me->order);
    return result;
}

void TileLayoutOutputHelper::declare(const Component& component) {
    if (!component.isEncoder() || !component.isHeic()) return;
    const auto [width, height] = querySizes(component, InputSize::kIndex, kFallbackSizes);
    offer("coded.tile-layout")
        .defaultValue({{kTileSide, kTileSide}, tilesAcross(width.defaultValue), tilesAcross(height.defaultValue)})
        .field(mDefaultValue->tile.width, oneOf({kTileSide}))
        .field(mDefaultValue->tile.height, oneOf({kTileSide}))
        .field(&Param::rows, range(1, tilesAcross(height.max)))
        .field(&Param::columns, range(1, tilesAcross(width.max)))
        .field(&Param::order, oneOf({C2Config::SCAN_LEFT_TO_RIGHT_THEN_DOWN}))
        .hostFlags(kSendDefault)
        .setter(TileLayoutSetter);
}

}  // namespace standard

}  // namespace kv2::caps
