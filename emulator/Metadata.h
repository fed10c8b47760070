// The device's side of the metadata buffers: which kinds are on, reading what a client sent, writing what it gets.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "Emulator.h"

namespace kv2::emulator {

struct MetadataKind {
    uint32_t control;
    v4l2::MetadataType type;
};

inline constexpr auto kMetadataKinds = std::to_array<MetadataKind>({
    {V4L2_CID_MPEG_ZDRV_METADATA_LTR_INFO, v4l2::METADATA_LTR_MARK_USE_DETAILS},
    {V4L2_CID_MPEG_ZDRV_METADATA_SEQ_HEADER_NAL, v4l2::METADATA_SEQ_HEADER_NAL},
    {V4L2_CID_MPEG_ZDRV_METADATA_DPB_MISR, v4l2::METADATA_DPB_LUMA_CHROMA_MISR},
    {V4L2_CID_MPEG_ZDRV_METADATA_OPB_MISR, v4l2::METADATA_OPB_LUMA_CHROMA_MISR},
    {V4L2_CID_MPEG_ZDRV_METADATA_INTERLACE, v4l2::METADATA_INTERLACE},
    {V4L2_CID_MPEG_ZDRV_METADATA_CONCEALED_MB_COUNT, v4l2::METADATA_CONCEALED_MB_COUNT},
    {V4L2_CID_MPEG_ZDRV_METADATA_HISTOGRAM, v4l2::METADATA_HISTOGRAM_INFO},
    {V4L2_CID_MPEG_ZDRV_METADATA_MASTERING_DISPLAY, v4l2::METADATA_SEI_MASTERING_DISPLAY_COLOUR},
    {V4L2_CID_MPEG_ZDRV_METADATA_CONTENT_LIGHT_LEVEL, v4l2::METADATA_SEI_CONTENT_LIGHT_LEVEL},
    {V4L2_CID_MPEG_ZDRV_METADATA_HDR10PLUS, v4l2::METADATA_HDR10PLUS},
    {V4L2_CID_MPEG_ZDRV_METADATA_NPX_STATS, v4l2::METADATA_ZEL_STATS},
    {V4L2_CID_MPEG_ZDRV_METADATA_BUFFER_TAG, v4l2::METADATA_BUFFER_TAG},
    {V4L2_CID_MPEG_ZDRV_METADATA_SUBFRAME_OUTPUT, v4l2::METADATA_SUBFRAME_OUTPUT},
    {V4L2_CID_MPEG_ZDRV_METADATA_ROI_INFO, v4l2::METADATA_ROI_INFO},
    {V4L2_CID_MPEG_ZDRV_METADATA_TIMESTAMP, v4l2::METADATA_TIMESTAMP},
    {V4L2_CID_MPEG_ZDRV_METADATA_ENC_QP, v4l2::METADATA_ENC_QP_METADATA},
    {V4L2_CID_MPEG_ZDRV_METADATA_FRAME_RESOLUTION, v4l2::METADATA_FRAME_RESOLUTION},
    {V4L2_CID_MPEG_ZDRV_METADATA_SALIENCY_INFO, v4l2::METADATA_SALIENCY_INFO},
    {V4L2_CID_MPEG_ZDRV_METADATA_TRANSCODER_STATS, v4l2::METADATA_TRANSCODER_STATS},
    {V4L2_CID_MPEG_ZDRV_METADATA_DPB_TAG_LIST, v4l2::METADATA_DPB_TAG_LIST},
    {V4L2_CID_MPEG_ZDRV_METADATA_DEC_QP, v4l2::METADATA_DEC_QP_METADATA},
    {V4L2_CID_MPEG_ZDRV_METADATA_MAX_NUM_REORDER_FRAMES, v4l2::METADATA_MAX_NUM_REORDER_FRAMES},
    {V4L2_CID_MPEG_ZDRV_METADATA_OUTBUF_FENCE, v4l2::METADATA_FENCE},
    {V4L2_CID_MPEG_ZDRV_METADATA_PICTURE_TYPE, v4l2::METADATA_PICTURE_TYPE},
    {V4L2_CID_MPEG_ZDRV_METADATA_DOLBY_RPU, v4l2::METADATA_DOLBY_RPU},
});

inline constexpr int32_t kMetaAllBits = v4l2::kMetaOn | v4l2::kMetaSentWithInputs | v4l2::kMetaSentWithOutputs |
                                        v4l2::kMetaReturnedWithInputs | v4l2::kMetaReturnedWithOutputs;

/// The directions in which each kind travels.
class MetadataSwitches {
public:
    /// Ignores controls that switch no metadata.
    void write(uint32_t control, uint32_t mask);
    uint32_t maskOf(uint32_t control) const;
    /// True for a type without a switch.
    bool passes(uint32_t type, v4l2::MetaEnable direction) const;

private:
    std::array<uint32_t, kMetadataKinds.size()> mMasks{};
};

/// A client's metadata. It may hold anything and change at any time: what lies out of bounds does not exist.
class MetadataReader {
public:
    explicit MetadataReader(std::span<const uint8_t> memory);

    /// The first payload of that type that is long enough for a T.
    template <typename T>
    std::optional<T> value(uint32_t type) const {
        for (uint32_t i = 0; i < mCount; ++i) {
            const Entry found = entry(i);
            if (found.type != type || found.bytes.size() < sizeof(T)) continue;
            T result;
            std::memcpy(&result, found.bytes.data(), sizeof(T));
            return result;
        }
        return std::nullopt;
    }

    /// Appends a copy of each payload whose type is `wanted`.
    template <typename Predicate>
    void copyTo(std::vector<Payload>& payloads, Predicate wanted) const {
        for (uint32_t i = 0; i < mCount; ++i) {
            const Entry found = entry(i);
            if (found.bytes.empty() || !wanted(found.type)) continue;
            payloads.push_back({found.type, {found.bytes.begin(), found.bytes.end()}, found.flags});
        }
    }

private:
    struct Entry {
        uint32_t type;
        uint32_t flags;
        std::span<const uint8_t> bytes;
    };

    Entry entry(uint32_t index) const;

    std::span<const uint8_t> mMemory;
    uint32_t mCount = 0;
};

/// Collects the payloads for one buffer after another, in one direction, keeping its storage between them.
class MetadataWriter {
public:
    MetadataWriter(const MetadataSwitches& switches, v4l2::MetaEnable direction)
        : mSwitches(switches), mDirection(direction) {}

    /// Payloads of a kind that is not enabled are left out.
    void addBytes(uint32_t type, std::span<const std::byte> bytes, uint32_t flags = 0);
    void addAll(std::span<const Payload> payloads);
    template <typename T>
    void add(uint32_t type, const T& value, uint32_t flags = 0) {
        addBytes(type, std::as_bytes(std::span(&value, 1)), flags);
    }

    bool has(uint32_t type) const;
    void clear();

    /// Writes as many of the payloads as fit, forgets all of them, and answers the bytes used.
    uint32_t moveTo(std::span<uint8_t> memory);

private:
    const MetadataSwitches& mSwitches;
    const v4l2::MetaEnable mDirection;
    std::vector<v4l2::MetaPayloadHeader> mEntries;  ///< with offsets into mBytes
    std::vector<std::byte> mBytes;
};

}  // namespace kv2::emulator
