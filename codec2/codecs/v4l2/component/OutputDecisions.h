// The decisions about a component's outputs, as functions of what is known. None touches the device.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "Configuration.h"

namespace kv2 {

/// The most output buffers that a component keeps with the driver of its own accord.
inline constexpr uint32_t kMaxOutputBufferCount = 24;

/// What the number of output buffers depends on, besides the configuration.
struct OutputBufferNeeds {
    uint32_t driverMinimum = 0;
    bool countRateTwice = true;  ///< whether a high frame rate gets its extra buffers twice
};

uint32_t calcOutputBufferCount(const ConfigurationState& config, const OutputBufferNeeds& needs, bool isDecoder);

/// The output delay of a stream that reorders frames.
uint32_t outputDelayWithReordering(uint32_t reorderCount, uint32_t bufferCount);

/// The least wait before a pool that has nothing to give is asked again.
inline constexpr std::chrono::microseconds kShortRetryDelay{10'000};

/// How long to wait after a pool has timed out so many times in one pass; 0 means not at all.
std::chrono::microseconds allocationRetryDelay(const ConfigurationState& config, uint32_t timeouts);

/// A decoder's output format, given those that the driver offers for the stream.
uint32_t chooseOutputPixelFormat(std::span<const uint32_t> offered, const ConfigurationState& config);

/// After how many lines of a picture the driver gives early notice. `alignment` is above 0.
uint32_t earlyNotifyLineCount(uint32_t height, uint32_t noticesPerPicture, uint32_t alignment);

}  // namespace kv2
