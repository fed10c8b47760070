// The framework's debugging switches. Each starts from the environment variable named beside it, may be changed at
// any time, and is read at every use.
#pragma once

#include <atomic>
#include <cstdint>

namespace kv2 {

using GlobalMask = std::atomic<uint32_t>;

inline uint32_t readMask(const GlobalMask& mask) {
    return mask.load(std::memory_order_relaxed);
}
inline bool hasAnyBit(const GlobalMask& mask, uint32_t bits) {
    return (readMask(mask) & bits) != 0;
}

extern GlobalMask gC2LogLevel;  ///< KV2_LOG_LEVEL
inline constexpr uint32_t kLogDebug = 0x1;
inline constexpr uint32_t kLogVerbose = 0x2;
/// With no module named, all of them write their debug lines.
inline constexpr uint32_t kLogModuleMask = 0xFF000000;
inline constexpr uint32_t kLogModuleCaps = 0x01000000;
inline constexpr uint32_t kLogModuleCodec = 0x08000000;

extern GlobalMask gC2TraceLevel;  ///< KV2_TRACE_LEVEL
inline constexpr uint32_t kTracePipeline = 0x1;
inline constexpr uint32_t kTraceDeviceCalls = 0x2;
inline constexpr uint32_t kTraceCodec = 0x20;

extern GlobalMask gC2LogBuffers;  ///< KV2_LOG_BUFFERS
inline constexpr uint32_t kDumpMetadata = 0x100;
inline constexpr uint32_t kDumpWithPadding = 0x1000;
inline constexpr uint32_t kDumpDecodedFrames = 0x2000;

extern GlobalMask gC2FileLogLevel;  ///< KV2_FILE_LOG_LEVEL
inline constexpr uint32_t kFileLogConfiguration = 0x1;

extern GlobalMask gC2ProfileBypass;  ///< KV2_PROFILE_BYPASS
inline constexpr uint32_t kBypassDevice = 0x1;

}  // namespace kv2
