// System properties, kept in the environment: "vendor.kv2.venc.roi.enable" is VENDOR_KV2_VENC_ROI_ENABLE.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv2::android {

/// Nothing for a property that is unset or empty.
std::optional<std::string> getProperty(std::string_view name);

/// `fallback` unless the whole property is an unsigned 32-bit number. Base 0 follows the number's prefix.
uint32_t getUInt32Property(std::string_view name, uint32_t fallback, int base = 0);

}  // namespace kv2::android
