/*
 * Builds a buffer from the front: a header, a table with a fixed number of slots, then the
 * payloads. Start checks that the table fits, each add fills the next slot and reserves room
 * behind the last payload, and finish records the total.
 */
#include "MetadataWriter.h"

#include "KV2Utils.h"

namespace kv2 {
namespace {

constexpr uint64_t slotOffset(uint64_t slot) {
    return sizeof(v4l2::MetaBufferHeader) + slot * sizeof(v4l2::MetaPayloadHeader);
}

}  // namespace

std::optional<MetadataWriter> MetadataWriter::Start(MutableByteView buffer, size_t slots) {
    if (slotOffset(slots) > buffer.size()) return std::nullopt;
    return MetadataWriter(buffer, slots);
}

MetadataWriter::MetadataWriter(MutableByteView buffer, size_t slots)
    : mBuffer(buffer), mSlots(slots), mUsed(slotOffset(slots)) {
    mBuffer.write(0, mHeader);
}

std::optional<MutableByteView> MetadataWriter::add(v4l2::MetadataType type, uint64_t size, uint32_t alignment) {
    const uint64_t offset = roundUp(mUsed, alignment);
    const uint64_t space = roundUp(size, kPayloadAlignment);
    // Both limits are checked before anything is written, so a refusal leaves the buffer as it
    // was. The padding must fit too: with 100 bytes used, a payload of 10 takes 12 and the next
    // may start at 112.
    if (mHeader.count == mSlots || !mBuffer.holds(offset, space)) return std::nullopt;

    mBuffer.write(slotOffset(mHeader.count), v4l2::MetaPayloadHeader{
                                                 .type = type,
                                                 .size = static_cast<uint32_t>(size),
                                                 .version = v4l2::kMetadataVersion,
                                                 .offset = static_cast<uint32_t>(offset),
                                             });
    ++mHeader.count;
    mBuffer.write(0, mHeader);
    mUsed = offset + space;
    return mBuffer.part(offset, size);
}

KV2Status MetadataWriter::addBytes(v4l2::MetadataType type, std::span<const std::byte> bytes) {
    const auto payload = add(type, bytes.size());
    return payload && payload->writeBytes(0, bytes) ? KV2_OK : KV2_NO_MEMORY;
}

const v4l2::MetaBufferHeader& MetadataWriter::finish() {
    // The total covers unused table slots and padding as well.
    mHeader.size = static_cast<uint32_t>(mUsed);
    mBuffer.write(0, mHeader);
    return mHeader;
}

}  // namespace kv2
