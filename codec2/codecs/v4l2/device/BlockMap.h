#pragma once

#include <cstdint>
#include <optional>

#include "KV2FileDump.h"
#include "KV2Utils.h"
#include "MetadataWriter.h"

namespace kv2 {

/// A frame measured in coding blocks.
struct BlockGrid {
    uint32_t columns;
    uint32_t rows;

    static BlockGrid Covering(uint32_t width, uint32_t height, uint32_t blockSide) {
        return {divideRoundingUp(width, blockSide), divideRoundingUp(height, blockSide)};
    }

    uint64_t blocks() const { return uint64_t{columns} * rows; }
    bool fitsIn(BlockGrid other) const { return columns <= other.columns && rows <= other.rows; }
};

/// The payload in which every form of region of interest reaches the driver: 16 bits for each coding block.
class BlockMap {
public:
    using Entry = uint16_t;

    /// None when it does not fit. Its entries stay as the buffer has them until they are set.
    static std::optional<BlockMap> AddTo(MetadataWriter& out, BlockGrid grid) {
        const uint64_t stride = roundUp(grid.columns, kStrideAlignment);
        const uint64_t entries = saturate<uint32_t>(stride * grid.rows);
        const auto payload = out.add(v4l2::METADATA_ROI_INFO, entries * sizeof(Entry), kAlignment);
        if (!payload) return std::nullopt;
        return BlockMap(*payload, static_cast<uint32_t>(stride));
    }

    /// The entry that changes a block's QP by the low six bits of `delta`, taken as two's complement.
    static constexpr Entry DeltaQp(int delta) { return kHasDeltaQp | (delta & kDeltaQpMask) << kDeltaQpShift; }

    uint32_t stride() const { return mStride; }
    size_t size() const { return mPayload.size(); }

    void set(uint32_t row, uint32_t column, Entry entry) const {
        mPayload.write((uint64_t{row} * mStride + column) * sizeof(Entry), entry);
    }

    /// Sets the top left corner of the map from one byte per block of `grid`.
    template <class ToEntry>
    void fill(BlockGrid grid, std::span<const uint8_t> blocks, ToEntry toEntry) const {
        if (grid.blocks() > blocks.size()) return;
        for (uint32_t row = 0; row < grid.rows; ++row) {
            const auto line = blocks.subspan(size_t{row} * grid.columns, grid.columns);
            for (uint32_t column = 0; column < grid.columns; ++column) set(row, column, toEntry(line[column]));
        }
    }

    void dumpTo(KV2FileDump* dump, const char* tag) const {
        if (dump != nullptr) dump->write(tag, size(), mPayload.bytes().data());
    }

private:
    static constexpr uint32_t kAlignment = 256;
    static constexpr uint32_t kStrideAlignment = 8;
    static constexpr Entry kHasDeltaQp = 0x0800;
    static constexpr int kDeltaQpMask = 0x3F;
    static constexpr int kDeltaQpShift = 4;

    BlockMap(MutableByteView payload, uint32_t stride) : mPayload(payload), mStride(stride) {}

    MutableByteView mPayload;
    uint32_t mStride;
};

}  // namespace kv2
