#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "KV2Status.h"

namespace kv2 {

/// Scales images of one fixed geometry to another; each result is the mean of the samples that it covers. It keeps
/// no state between images.
class KV2ImageConverter {
public:
    enum class Color : uint32_t { Gray8 = 1 };
    enum class Engine : uint32_t { Cpu = 1 };

    struct Format {
        Color kind = Color::Gray8;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t stride = 0;

        bool operator==(const Format&) const = default;
    };

    class Builder {
    public:
        explicit Builder(const Format& source) : mSource(source) {}

        Builder& withDestinationFormat(uint32_t width, uint32_t height, uint32_t stride);
        Builder& withDestinationColor(Color color);
        /// Only a wish, and there is one engine.
        Builder& withPreferredEngine(Engine /*engine*/) { return *this; }
        /// Null when either format is unusable.
        std::unique_ptr<KV2ImageConverter> build() const;

    private:
        Format mSource;
        Format mDestination;
    };

    KV2ImageConverter(const Format& source, const Format& destination) : mSource(source), mDestination(destination) {}

    const Format& source() const { return mSource; }
    const Format& destination() const { return mDestination; }

    /// KV2_BAD_VALUE when either image is shorter than its format.
    KV2Status process(std::span<const uint8_t> source, std::span<uint8_t> destination) const;

private:
    const Format mSource;
    const Format mDestination;
};

}  // namespace kv2
