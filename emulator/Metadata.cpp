#include "Metadata.h"

#include <algorithm>

namespace kv2::emulator {
namespace {

using v4l2::MetaBufferHeader;
using v4l2::MetaPayloadHeader;

constexpr size_t kPayloadAlignment = 4;

constexpr size_t tableEnd(size_t entries) {
    return sizeof(MetaBufferHeader) + entries * sizeof(MetaPayloadHeader);
}

template <typename Field>
size_t positionOf(uint32_t key, Field field) {
    const auto found =
        std::ranges::find_if(kMetadataKinds, [&](const MetadataKind& kind) { return kind.*field == key; });
    return static_cast<size_t>(found - kMetadataKinds.begin());
}

}  // namespace

void MetadataSwitches::write(uint32_t control, uint32_t mask) {
    const size_t position = positionOf(control, &MetadataKind::control);
    if (position < mMasks.size()) mMasks[position] = (mask & v4l2::kMetaOn) ? mMasks[position] | mask : 0;
}

uint32_t MetadataSwitches::maskOf(uint32_t control) const {
    return mMasks.at(positionOf(control, &MetadataKind::control));
}

bool MetadataSwitches::passes(uint32_t type, v4l2::MetaEnable direction) const {
    const size_t position = positionOf(type, &MetadataKind::type);
    return position == mMasks.size() || (mMasks[position] & direction) != 0;
}

MetadataReader::MetadataReader(std::span<const uint8_t> memory) : mMemory(memory) {
    MetaBufferHeader header;
    if (memory.size() < sizeof(header)) return;
    std::memcpy(&header, memory.data(), sizeof(header));
    const size_t room = (memory.size() - sizeof(header)) / sizeof(MetaPayloadHeader);
    mCount = static_cast<uint32_t>(std::min<size_t>(header.count, room));
}

MetadataReader::Entry MetadataReader::entry(uint32_t index) const {
    MetaPayloadHeader header;
    std::memcpy(&header, &mMemory[tableEnd(index)], sizeof(header));
    if (uint64_t{header.offset} + header.size > mMemory.size()) return {header.type, header.flags, {}};
    return {header.type, header.flags, mMemory.subspan(header.offset, header.size)};
}

void MetadataWriter::addBytes(uint32_t type, std::span<const std::byte> bytes, uint32_t flags) {
    if (!mSwitches.passes(type, mDirection)) return;
    mEntries.push_back({.type = v4l2::MetadataType{type},
                        .size = static_cast<uint32_t>(bytes.size()),
                        .version = v4l2::kMetadataVersion,
                        .offset = static_cast<uint32_t>(mBytes.size()),
                        .flags = flags});
    mBytes.insert(mBytes.end(), bytes.begin(), bytes.end());
}

void MetadataWriter::addAll(std::span<const Payload> payloads) {
    for (const Payload& payload : payloads) {
        addBytes(payload.type, std::as_bytes(std::span(payload.bytes)), payload.flags);
    }
}

bool MetadataWriter::has(uint32_t type) const {
    return std::ranges::any_of(mEntries, [type](const MetaPayloadHeader& entry) { return entry.type == type; });
}

void MetadataWriter::clear() {
    mEntries.clear();
    mBytes.clear();
}

uint32_t MetadataWriter::moveTo(std::span<uint8_t> memory) {
    MetaBufferHeader header{.count = 0, .size = 0, .version = v4l2::kMetadataVersion};
    // Readers want at least one byte behind the table, even when every payload is empty.
    size_t used = tableEnd(mEntries.size()) + kPayloadAlignment;
    for (MetaPayloadHeader entry : mEntries) {
        const size_t space = (entry.size + kPayloadAlignment - 1) / kPayloadAlignment * kPayloadAlignment;
        if (used + space > memory.size()) continue;
        if (entry.size != 0) std::memcpy(&memory[used], &mBytes[entry.offset], entry.size);
        entry.offset = static_cast<uint32_t>(used);
        std::memcpy(&memory[tableEnd(header.count++)], &entry, sizeof(entry));
        used += space;
    }
    clear();
    if (header.count == 0) return 0;

    header.size = static_cast<uint32_t>(used);
    std::memcpy(memory.data(), &header, sizeof(header));
    return header.size;
}

}  // namespace kv2::emulator
