// Timestamps as buffers carry them through the device, and back.
#pragma once

#include <sys/time.h>

#include <cstdint>

namespace kv2 {

inline constexpr int64_t kMicrosecondsPerSecond = 1'000'000;

/// The microseconds of the result are never negative.
constexpr timeval toTimeval(int64_t microseconds) {
    const int64_t seconds = microseconds / kMicrosecondsPerSecond;
    const int64_t rest = microseconds % kMicrosecondsPerSecond;
    return rest < 0 ? timeval{seconds - 1, rest + kMicrosecondsPerSecond} : timeval{seconds, rest};
}

/// Undoes toTimeval for every value; a time that 64 bits cannot hold wraps.
constexpr int64_t toMicroseconds(const timeval& time) {
    return static_cast<int64_t>(static_cast<uint64_t>(time.tv_sec) * kMicrosecondsPerSecond +
                                static_cast<uint64_t>(time.tv_usec));
}

}  // namespace kv2
