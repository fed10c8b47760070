/*
 * Implements the shared helpers for bounded copies, text and properties. Formatting goes over the
 * arguments twice, first to measure and then to write, so the text has no fixed limit.
 */
#include "KV2Utils.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "SystemProperties.h"

namespace kv2 {

size_t memcpy_s(void* destination, size_t destinationSize, const void* source, size_t count) {
    const size_t copied = std::min(destinationSize, count);
    // An empty copy may come with null pointers, which memcpy does not allow even for 0 bytes.
    if (copied > 0) std::memcpy(destination, source, copied);
    return copied;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Taken as unsigned char because tolower is undefined for negative values other than EOF.
    return std::ranges::equal(a, b,
                              [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view boundedText(std::span<const char> characters) {
    return {characters.begin(), std::ranges::find(characters, '\0')};
}

std::string formatText(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = vformatText(format, arguments);
    va_end(arguments);
    return text;
}

std::string vformatText(const char* format, va_list arguments) {
    va_list measured;
    // Measuring uses up a va_list, so it gets a copy and the original is left for writing.
    va_copy(measured, arguments);
    // A formatting error is negative and saturates to 0, which gives an empty text.
    std::string text(saturate<size_t>(std::vsnprintf(nullptr, 0, format, measured)), '\0');
    va_end(measured);
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    return text;
}

uint32_t OS::SystemProperty::GetUInt32(const char* name, uint32_t defaultValue, int base) {
    return android::getUInt32Property(name, defaultValue, base);
}

const char* VersionInfo::date() {
    return kDate;
}

KV2DisplayConfigClient::KV2DisplayConfigClient()
    : mMaxRefreshRate(static_cast<float>(android::getUInt32Property("kv2.display.refresh.rate", 0))) {}

}  // namespace kv2
