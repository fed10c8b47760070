// The byte stream format that H.264 and HEVC share.
#pragma once

#include <string.h>

#include <array>
#include <cstdint>
#include <span>

namespace kv2::emulator {

inline constexpr std::array<uint8_t, 3> kStartCode{0, 0, 1};

/// The bytes from the next start code on; empty when there is none.
template <typename Byte>
std::span<Byte> findStartCode(std::span<Byte> bytes) {
    if (bytes.empty()) return {};
    void* found = memmem(bytes.data(), bytes.size(), kStartCode.data(), kStartCode.size());
    return found ? bytes.subspan(static_cast<Byte*>(found) - bytes.data()) : std::span<Byte>{};
}

template <typename Byte>
std::span<Byte> afterStartCode(std::span<Byte> unit) {
    return unit.subspan(kStartCode.size());
}

}  // namespace kv2::emulator
