#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

namespace kv2 {

/// Bytes that are shared with the driver. No access leaves them, whatever offsets and sizes it is given, and none
/// depends on their alignment.
template <class Byte>
class BasicByteView {
public:
    BasicByteView(std::span<Byte> bytes) : mBytes(bytes) {}

    std::span<Byte> bytes() const { return mBytes; }
    size_t size() const { return mBytes.size(); }

    bool holds(uint64_t offset, uint64_t length) const { return offset <= size() && length <= size() - offset; }

    std::optional<BasicByteView> part(uint64_t offset, uint64_t length) const {
        if (!holds(offset, length)) return std::nullopt;
        return BasicByteView(mBytes.subspan(offset, length));
    }

    template <class T>
        requires std::is_trivially_copyable_v<T>
    std::optional<T> read(uint64_t offset = 0) const {
        if (!holds(offset, sizeof(T))) return std::nullopt;
        T value;
        std::memcpy(&value, mBytes.data() + offset, sizeof(T));
        return value;
    }

    /// False, with nothing written, when the value does not fit.
    template <class T>
        requires std::has_unique_object_representations_v<T>
    bool write(uint64_t offset, const T& value) const {
        return writeBytes(offset, std::as_bytes(std::span(&value, 1)));
    }

    bool writeBytes(uint64_t offset, std::span<const std::byte> source) const {
        if (!holds(offset, source.size())) return false;
        if (!source.empty()) std::memcpy(mBytes.data() + offset, source.data(), source.size());
        return true;
    }

private:
    std::span<Byte> mBytes;
};

using ByteView = BasicByteView<const uint8_t>;
using MutableByteView = BasicByteView<uint8_t>;

}  // namespace kv2
