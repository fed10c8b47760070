// The system log. Lines go to standard error from the priority that KV2_LOG_PRIORITY names (default: errors),
// unless the program installs a sink of its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

enum AndroidLogPriority : int {
    ANDROID_LOG_DEBUG = 3,
    ANDROID_LOG_INFO = 4,
    ANDROID_LOG_WARN = 5,
    ANDROID_LOG_ERROR = 6,
};

/// Writes one line; `tag` may be null. Leaves errno as it was.
[[gnu::format(printf, 3, 4)]] void __android_log_print(int priority, const char* tag, const char* format, ...);

namespace kv2::android {

/// Called on the thread that logs, for one line at a time. It must not log.
using LogSink = std::function<void(int priority, std::string_view tag, std::string_view text)>;

/// Returns the sink that was in place; an empty one stands for standard error.
LogSink setLogSink(LogSink sink);

/// "E Tag: text", without a line end.
std::string formatLogLine(int priority, std::string_view tag, std::string_view text);

}  // namespace kv2::android
