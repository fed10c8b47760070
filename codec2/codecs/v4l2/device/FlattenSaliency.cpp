// A network's saliency map, turned and scaled to the encoder's grid of blocks.
#include <string>

#include "BlockMap.h"
#include "InfoFlattener.h"
#include "MediaTypes.h"

namespace kv2 {
namespace {

using SaliencyFields = C2VideoSaliencyROIMapInfoStruct;

/// One signed byte per block, row by row.
struct SaliencyMap {
    BlockGrid grid;
    std::vector<uint8_t> blocks;
};

KV2Status checkSaliency(const Logger& log, const SaliencyFields& info, size_t mapLength) {
    constexpr uint32_t kMaxSide = 120;
    const BlockGrid grid{info.mbCols, info.mbRows};
    if (!grid.fitsIn({kMaxSide, kMaxSide})) {
        return KV2_FAIL(log, KV2_CANNOT_DO, "saliency map has too many MBs %u x %u v/s allowed %u x %u", grid.columns,
                        grid.rows, kMaxSide, kMaxSide);
    }
    if (grid.blocks() > mapLength) {
        return KV2_FAIL(log, KV2_CORRUPTED,
                        "saliency map has insufficient data (expected %u bytes for %u x %u MBs) (got %zu bytes) !",
                        grid.columns * grid.rows, grid.columns, grid.rows, mapLength);
    }
    if (info.encWidth == 0 || info.encHeight == 0) {
        return KV2_FAIL(log, KV2_CORRUPTED, "saliency map has incorrect encoder params w[%u], h[%u]", info.encWidth,
                        info.encHeight);
    }
    if (info.networkWidth == 0 || info.networkHeight == 0) {
        return KV2_FAIL(log, KV2_CORRUPTED, "saliency map has incorrect network params w[%u], h[%u]", info.networkWidth,
                        info.networkHeight);
    }
    return KV2_OK;
}

std::optional<BlockGrid> encoderGrid(const SaliencyFields& info) {
    constexpr uint32_t kAvcBlockSide = 16;
    constexpr uint32_t kHevcBlockSide = 32;
    const std::string_view format = boundedText(info.encFormat);
    const bool isAvc = equalsIgnoringCase(format, kMediaTypeAvc);
    if (!isAvc && !equalsIgnoringCase(format, kMediaTypeHevc)) return std::nullopt;
    return BlockGrid::Covering(info.encWidth, info.encHeight, isAvc ? kAvcBlockSide : kHevcBlockSide);
}

uint32_t packSize(uint32_t width, uint32_t height) {
    return uint32_t{saturate<uint16_t>(width)} << 16 | saturate<uint16_t>(height);
}

KV2Status addDescription(MetadataWriter& out, const SaliencyFields& info) {
    return out.addValue(v4l2::METADATA_SALIENCY_INFO,
                        v4l2::MetaSaliency{
                            .hasBlockMap = info.omitBlockMap ^ 1U,
                            .encoderSize = packSize(info.encWidth, info.encHeight),
                            .networkSize = packSize(info.networkWidth, info.networkHeight),
                            .mapSize = packSize(info.mbCols, info.mbRows),
                        });
}

KV2ImageConverter::Format formatOf(BlockGrid grid) {
    return {KV2ImageConverter::Color::Gray8, grid.columns, grid.rows, grid.columns};
}

SaliencyMap readMap(const C2VideoSaliencyROIMapInfo::output& info, bool turnClockwise) {
    const BlockGrid grid{info.mbCols, info.mbRows};
    const auto source = info.elements().first(grid.blocks());
    if (!turnClockwise) return {grid, {source.begin(), source.end()}};

    SaliencyMap turned{{grid.rows, grid.columns}, std::vector<uint8_t>(source.size())};
    for (uint32_t row = 0; row < grid.rows; ++row) {
        for (uint32_t column = 0; column < grid.columns; ++column) {
            turned.blocks[column * grid.rows + (grid.rows - 1 - row)] = source[row * grid.columns + column];
        }
    }
    return turned;
}

/// Between two's complement and offset binary, in which a mean of unsigned bytes is right for signed ones too.
void flipSignBits(std::span<uint8_t> blocks) {
    for (uint8_t& block : blocks) block ^= 0x80;
}

KV2Status scaleMap(const KV2ImageConverter& converter, SaliencyMap& map, BlockGrid grid) {
    SaliencyMap scaled{grid, std::vector<uint8_t>(grid.blocks())};
    flipSignBits(map.blocks);
    RETURN_IF_ERROR(converter.process(map.blocks, scaled.blocks));
    flipSignBits(scaled.blocks);
    map = std::move(scaled);
    return KV2_OK;
}

}  // namespace

KV2Status InfoFlattener::writeSaliency(const SaliencyInfo& info, const Frame& frame) {
    KV2_LOGD(mLog, "saliency flatten[%u]: nwInput[%ux%u] -> map[%ux%u] for enc{%s}[%ux%u]", info.omitBlockMap,
             info.networkWidth, info.networkHeight, info.mbCols, info.mbRows,
             std::string(boundedText(info.encFormat)).c_str(), info.encWidth, info.encHeight);
    RETURN_IF_ERROR(checkSaliency(mLog, info, info.elements().size()));
    const std::optional<BlockGrid> grid = encoderGrid(info);
    if (!grid) {
        return KV2_FAIL(mLog, KV2_CANNOT_DO, "unsupported encoder fmt [%s] for saliency roi",
                        std::string(boundedText(info.encFormat)).c_str());
    }

    // The network always sees a landscape picture.
    const bool rotate = info.encWidth < info.encHeight;
    SaliencyMap saliency = readMap(info, rotate);
    const bool scale = !saliency.grid.fitsIn(*grid);
    KV2_LOGD(mLog, "Saliency ROI: resize req[%u] rotation req[%u]", scale, rotate);
    if (scale) RETURN_IF_ERROR(prepareConverter(formatOf(saliency.grid), formatOf(*grid)));

    RETURN_IF_ERROR(addDescription(frame.out, info));
    if (info.omitBlockMap != 0) return KV2_OK;

    // Before scaling: only a grid that fits the buffer is known to be of a sane size.
    const auto map = BlockMap::AddTo(frame.out, *grid);
    if (!map) return KV2_NO_MEMORY;
    if (scale && scaleMap(*mConverter, saliency, *grid) != KV2_OK) {
        return KV2_FAIL(mLog, KV2_ERROR, "Failed to downscale the saliency buffer");
    }
    map->fill(saliency.grid, saliency.blocks, [](uint8_t block) { return static_cast<int8_t>(block); });
    map->dumpTo(mSaliencyDump.get(), "SAL");
    KV2_LOGD(mLog, "flattened saliency ROI: %u [%u] x %u MBs - %zu bytes", grid->columns, map->stride(), grid->rows,
             map->size());
    return KV2_OK;
}

KV2Status InfoFlattener::prepareConverter(const KV2ImageConverter::Format& from, const KV2ImageConverter::Format& to) {
    if (mConverter && mConverter->source() == from && mConverter->destination() == to) return KV2_OK;
    mConverter = KV2ImageConverter::Builder(from)
                     .withDestinationFormat(to.width, to.height, to.stride)
                     .withDestinationColor(to.kind)
                     .withPreferredEngine(KV2ImageConverter::Engine::Cpu)
                     .build();
    if (!mConverter) return KV2_FAIL(mLog, KV2_ERROR, "Failed to create converter, cannot process saliency roi ");
    return KV2_OK;
}

}  // namespace kv2
