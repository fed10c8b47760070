#pragma once

#include <cstdint>
#include <optional>

#include "ByteView.h"
#include "KV2Status.h"
#include "ZdrvMetadata.h"

namespace kv2 {

/// Lays out one metadata buffer: it keeps the header and the table of payloads, and hands out room for each payload.
class MetadataWriter {
public:
    static constexpr uint32_t kPayloadAlignment = 4;

    /// None when the buffer cannot hold a table of `slots` payload headers.
    static std::optional<MetadataWriter> Start(MutableByteView buffer, size_t slots);

    /// Room for a payload, which counts as written from now on. None when the buffer or its table is full.
    std::optional<MutableByteView> add(v4l2::MetadataType type, uint64_t size, uint32_t alignment = kPayloadAlignment);

    /// A whole payload at once; KV2_NO_MEMORY when there is no room.
    KV2Status addBytes(v4l2::MetadataType type, std::span<const std::byte> bytes);
    template <class T>
        requires std::has_unique_object_representations_v<T>
    KV2Status addValue(v4l2::MetadataType type, const T& value) {
        return addBytes(type, std::as_bytes(std::span(&value, 1)));
    }

    /// Notes in the header how many bytes are in use, and returns the header.
    const v4l2::MetaBufferHeader& finish();

private:
    MetadataWriter(MutableByteView buffer, size_t slots);

    MutableByteView mBuffer;
    size_t mSlots;
    uint64_t mUsed;
    v4l2::MetaBufferHeader mHeader{.version = v4l2::kMetadataVersion};
};

}  // namespace kv2
