// Small things that every layer needs.
#pragma once

#include <concepts>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kv2 {

/// The nearest value that `To` can hold: fractions are truncated, NaN gives 0.
template <std::integral To, class From>
constexpr To saturate(From value) {
    using Limits = std::numeric_limits<To>;
    if constexpr (std::floating_point<From>) {
        if (value >= static_cast<From>(Limits::max())) return Limits::max();
        if (value > static_cast<From>(Limits::min())) return static_cast<To>(value);
        return value <= 0 ? Limits::min() : To{0};
    } else {
        if (std::cmp_greater(value, Limits::max())) return Limits::max();
        return std::cmp_less(value, Limits::min()) ? Limits::min() : static_cast<To>(value);
    }
}

/// Never wraps. `divisor` is not 0.
template <std::unsigned_integral T>
constexpr T divideRoundingUp(T value, std::type_identity_t<T> divisor) {
    return value / divisor + (value % divisor != 0 ? 1 : 0);
}

/// In 64 bits, so that no 32-bit value wraps. `multiple` is not 0.
constexpr uint64_t roundUp(uint64_t value, uint64_t multiple) {
    return divideRoundingUp(value, multiple) * multiple;
}

/// Copies as much of the source as fits, and returns how much that was.
size_t memcpy_s(void* destination, size_t destinationSize, const void* source, size_t count);

bool equalsIgnoringCase(std::string_view a, std::string_view b);

/// The text in `characters`, up to its terminator or, lacking one, to their end.
std::string_view boundedText(std::span<const char> characters);

[[gnu::format(printf, 1, 2)]] std::string formatText(const char* format, ...);
[[gnu::format(printf, 1, 0)]] std::string vformatText(const char* format, va_list arguments);

/// Runs `undo` when the scope ends, unless dismissed.
template <class Undo>
class ScopeGuard {
public:
    explicit ScopeGuard(Undo undo) : mUndo(std::move(undo)) {}
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    ~ScopeGuard() {
        if (mArmed) mUndo();
    }

    void dismiss() { mArmed = false; }

private:
    Undo mUndo;
    bool mArmed = true;
};

namespace OS::SystemProperty {
uint32_t GetUInt32(const char* name, uint32_t defaultValue, int base = 10);
}

namespace VersionInfo {
/// The day that this release was cut. A plug-in keeps the text that it was built against, and compares it with
/// date() to notice a framework of another release.
inline constexpr char kDate[] = "Dec 26 2026";
const char* date();
}  // namespace VersionInfo

/// The display that frames are shown on. Its rate is KV2_DISPLAY_REFRESH_RATE; without that there is no display.
class KV2DisplayConfigClient {
public:
    KV2DisplayConfigClient();

    /// In frames per second; 0 when unknown.
    float getMaxDisplayRefreshRate() const { return mMaxRefreshRate; }

private:
    float mMaxRefreshRate;
};

}  // namespace kv2
