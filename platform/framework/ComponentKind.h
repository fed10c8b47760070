#pragma once

#include <cstdint>

namespace kv2 {

enum class ComponentKind : uint32_t { Decoder = 1, Encoder = 2 };

/// The bits of a component's variant flags.
inline constexpr uint32_t kVariantSecure = 0x1;
inline constexpr uint32_t kVariantLowLatency = 0x8;

}  // namespace kv2
