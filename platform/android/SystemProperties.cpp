#include "SystemProperties.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace kv2::android {

std::optional<std::string> getProperty(std::string_view name) {
    std::string variable(name);
    std::ranges::transform(variable, variable.begin(),
                           [](unsigned char c) { return static_cast<char>(c == '.' ? '_' : std::toupper(c)); });
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    return value;
}

uint32_t getUInt32Property(std::string_view name, uint32_t fallback, int base) {
    const std::optional<std::string> text = getProperty(name);
    if (!text) return fallback;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text->c_str(), &end, base);
    return *end == '\0' && value <= UINT32_MAX ? static_cast<uint32_t>(value) : fallback;
}

}  // namespace kv2::android
