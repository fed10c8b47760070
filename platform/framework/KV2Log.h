// One macro per level: KV2_LOGE(mLog, "failed to queue %d", index). A debug line that is gated off evaluates none of
// its arguments.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "AndroidLog.h"
#include "KV2Masks.h"
#include "KV2Status.h"

namespace kv2 {

/// Who is speaking. A class keeps one as `mLog`; free functions share a constant.
struct Logger {
    const char* tag;
    /// Starts every line as "[instance] " unless null. It must outlive the logger.
    const char* instance = nullptr;
    uint32_t module = kLogModuleCodec;

    /// Whether lines of `level` (kLogDebug or kLogVerbose) are written.
    bool enabled(uint32_t level) const {
        const uint32_t mask = readMask(gC2LogLevel);
        return (mask & level) != 0 && ((mask & kLogModuleMask) == 0 || (mask & module) != 0);
    }

    /// Leaves errno as it was.
    [[gnu::format(printf, 3, 4)]] void print(int priority, const char* format, ...) const;
    [[gnu::format(printf, 3, 0)]] void vprint(int priority, const char* format, va_list arguments) const;
};

}  // namespace kv2

#define KV2_LOGE(logger, ...) (logger).print(ANDROID_LOG_ERROR, __VA_ARGS__)
#define KV2_LOGW(logger, ...) (logger).print(ANDROID_LOG_WARN, __VA_ARGS__)
#define KV2_LOGI(logger, ...) (logger).print(ANDROID_LOG_INFO, __VA_ARGS__)
#define KV2_LOG_GATED(logger, level, ...) \
    ((logger).enabled(level) ? (logger).print(ANDROID_LOG_DEBUG, __VA_ARGS__) : void())
/// Needs bit 0x1 of the log mask.
#define KV2_LOGD(logger, ...) KV2_LOG_GATED(logger, ::kv2::kLogDebug, __VA_ARGS__)
/// Needs bit 0x2 of the log mask.
#define KV2_LOGV(logger, ...) KV2_LOG_GATED(logger, ::kv2::kLogVerbose, __VA_ARGS__)

/// Logs an error line and yields `status`: `return KV2_FAIL(mLog, KV2_ERROR, "failed to queue %d", index);`
#define KV2_FAIL(logger, status, ...) (KV2_LOGE(logger, __VA_ARGS__), (status))

/// RETURN_IF_ERROR with an error line.
#define RETURN_IF_ERROR_LOGGED(call, logger, ...)                                \
    do {                                                                         \
        if (const ::kv2::KV2Status status_ = (call); status_ != ::kv2::KV2_OK) { \
            return KV2_FAIL(logger, status_, __VA_ARGS__);                       \
        }                                                                        \
    } while (false)
