// Regions of interest that a host gives as a map of blocks or as a text of rectangles.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "BlockMap.h"
#include "InfoFlattener.h"

namespace kv2 {
namespace {

constexpr int kMinDeltaQp = -31;
constexpr int kMaxDeltaQp = 30;
constexpr int kMaxNarrowDeltaQp = 2;

/// Adds a block map that has one entry for each byte of `blocks`.
template <class ToEntry>
KV2Status addMap(const Logger& log, MetadataWriter& out, BlockGrid grid, uint32_t maxSide,
                 std::span<const uint8_t> blocks, ToEntry toEntry) {
    if (!grid.fitsIn({maxSide, maxSide})) {
        return KV2_FAIL(log, KV2_CANNOT_DO, "ROImap has too many MBs %u x %u v/s allowed %u x %u", grid.columns,
                        grid.rows, maxSide, maxSide);
    }
    if (grid.blocks() > blocks.size()) {
        return KV2_FAIL(log, KV2_CORRUPTED,
                        "ROImap has insufficient data (expected %u bytes for %u x %u MBs) v/s (got %zu bytes) !",
                        grid.columns * grid.rows, grid.columns, grid.rows, blocks.size());
    }
    const auto map = BlockMap::AddTo(out, grid);
    if (!map) return KV2_NO_MEMORY;
    map->fill(grid, blocks, toEntry);
    KV2_LOGD(log, "flattened ROI: %u [%u] x %u MBs - %zu bytes", grid.columns, map->stride(), grid.rows, map->size());
    return KV2_OK;
}

C2PictureSizeStruct pictureSizeIn(const KV2MetadataTranslator::InfoMap& infos) {
    using SizeInfo = C2StreamPictureSizeInfo::input;
    const auto found = infos.find(SizeInfo::kCoreIndex);
    const SizeInfo* size = found == infos.end() ? nullptr : SizeInfo::FromKey(found->second.get());
    return size != nullptr ? size->fields() : C2PictureSizeStruct{};
}

/// In pixels, all four edges included.
struct Region {
    int top;
    int left;
    int bottom;
    int right;
    int deltaQp;

    bool liesIn(uint32_t width, uint32_t height) const {
        return top >= 0 && left >= 0 && top <= bottom && left <= right && std::cmp_less(bottom, height) &&
               std::cmp_less(right, width);
    }
};

/// Reads "top,left-bottom,right=deltaQP" as "%d,%d-%d,%d=%d" would, except that a number too large for an int
/// saturates, where a scan would have no defined result.
std::optional<Region> parseRegion(const char* text) {
    constexpr std::string_view kSeparators = ",-,=";
    std::array<int, kSeparators.size() + 1> numbers;
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0 && *text++ != kSeparators[i - 1]) return std::nullopt;
        char* end = nullptr;
        numbers[i] = saturate<int>(std::strtoll(text, &end, 10));
        if (end == text) return std::nullopt;
        text = end;
    }
    return Region{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4]};
}

void paint(const BlockMap& map, const Region& region, int blockBits) {
    for (int row = region.top >> blockBits; row <= region.bottom >> blockBits; ++row) {
        for (int column = region.left >> blockBits; column <= region.right >> blockBits; ++column) {
            map.set(row, column, BlockMap::DeltaQp(region.deltaQp));
        }
    }
}

}  // namespace

KV2Status InfoFlattener::writeQpMap(const C2VideoROIMapInfo::output& info, const Frame& frame) {
    constexpr uint32_t kMaxSide = 256;
    KV2_LOGD(mLog, "Flatten ROI QP map");
    return addMap(mLog, frame.out, {info.mbCols, info.mbRows}, kMaxSide, info.elements(),
                  [](uint8_t delta) { return BlockMap::DeltaQp(delta); });
}

KV2Status InfoFlattener::writeBiasMap(const C2VideoROIMbmapInfo::input& info, const Frame& frame) {
    constexpr uint32_t kMaxSide = 512;
    constexpr int kBlockSideStep = 8;
    constexpr int kBias = 128;
    KV2_LOGD(mLog, "Flatten ROI MB map");
    if (info.mbSideLength <= 0 || info.mbSideLength % kBlockSideStep != 0) {
        return KV2_FAIL(mLog, KV2_CANNOT_DO, "Mb side lenght value invalid %u", info.mbSideLength);
    }
    const C2PictureSizeStruct size = pictureSizeIn(frame.infos);
    const BlockGrid grid = BlockGrid::Covering(size.width, size.height, info.mbSideLength);
    return addMap(mLog, frame.out, grid, kMaxSide, info.elements(), [](uint8_t biased) {
        return BlockMap::DeltaQp(std::clamp(biased - kBias, kMinDeltaQp, kMaxDeltaQp));
    });
}

KV2Status InfoFlattener::writeRegions(const C2VideoROIRegionInfo::input& info, const Frame& frame) {
    KV2_LOGD(mLog, "ROI-EXT: flatten ROI region infos");
    if (const std::string_view type = boundedText(info.type); type != C2VideoROIRegionInfoStruct::kRectType) {
        return KV2_FAIL(mLog, KV2_CANNOT_DO, "ROI-EXT: Unsupported ROI region type (%s)", std::string(type).c_str());
    }
    const int blockBits = info.offsetBits;
    if (blockBits <= 0 || blockBits >= std::numeric_limits<uint32_t>::digits || info.inputWidth == 0 ||
        info.inputHeight == 0) {
        return KV2_FAIL(mLog, KV2_CANNOT_DO, "ROI-EXT: unknown frame size(%ux%u) or unsupprted codec type(bit = %d)",
                        info.inputWidth, info.inputHeight, blockBits);
    }

    const auto map =
        BlockMap::AddTo(frame.out, BlockGrid::Covering(info.inputWidth, info.inputHeight, 1U << blockBits));
    if (!map) return KV2_NO_MEMORY;
    KV2_LOGD(mLog, "ROI-EXT: clip(%dx%d) at timestamp : %ld", info.inputWidth, info.inputHeight, info.timestamp);
    parseRoiRegions(info.rectPayload, info, *map);
    parseRoiRegions(info.rectPayloadExt, info, *map);
    KV2_LOGD(mLog, "ROI-EXT: flattened ROI region %zu bytes", map->size());
    return KV2_OK;
}

void InfoFlattener::parseRoiRegions(std::span<const char> text, const C2VideoROIRegionInfoStruct& info,
                                    const BlockMap& map) {
    // One longer than the text, which need not be terminated.
    std::array<char, sizeof(info.rectPayload) + 1> copy{};
    boundedText(text).copy(copy.data(), copy.size() - 1);

    const bool narrow = info.rcMode == C2VideoROIRegionInfoStruct::kNarrowQpRcMode;
    char* rest = nullptr;
    for (char* segment = strtok_r(copy.data(), ";", &rest); segment; segment = strtok_r(nullptr, ";", &rest)) {
        std::optional<Region> region = parseRegion(segment);
        if (!region) {
            KV2_LOGE(mLog, "ROI-EXT: error payload segment (%s), discarded", segment);
            continue;
        }
        if (!region->liesIn(info.inputWidth, info.inputHeight)) {
            KV2_LOGE(mLog, "ROI-EXT: invalid ROI region data, discarded");
            continue;
        }
        region->deltaQp = narrow ? std::clamp(region->deltaQp, -kMaxNarrowDeltaQp, kMaxNarrowDeltaQp)
                                 : std::clamp(region->deltaQp, kMinDeltaQp, kMaxDeltaQp);
        KV2_LOGD(mLog, "ROI-EXT:\tappend region [%d, %d - %d, %d], deltaQP [%d]", region->top, region->left,
                 region->bottom, region->right, region->deltaQp);
        paint(map, *region, info.offsetBits);
        map.dumpTo(mRoiDump.get(), "ROI");
    }
}

}  // namespace kv2
