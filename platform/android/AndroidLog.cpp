#include "AndroidLog.h"

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <utility>

#include "Mutex.h"
#include "SystemProperties.h"

namespace kv2::android {
namespace {

constexpr size_t kMaxLineLength = 1024;

Mutex gSinkLock;
LogSink gSink GUARDED_BY(gSinkLock);

void writeToStandardError(int priority, std::string_view tag, std::string_view text) {
    static const auto kLowest = static_cast<int>(getUInt32Property("kv2.log.priority", ANDROID_LOG_ERROR));
    if (priority >= kLowest) std::fprintf(stderr, "%s\n", formatLogLine(priority, tag, text).c_str());
}

void write(int priority, std::string_view tag, std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    const MutexLock lock(gSinkLock);
    if (gSink) {
        gSink(priority, tag, text);
    } else {
        writeToStandardError(priority, tag, text);
    }
}

char letterOf(int priority) {
    switch (priority) {
        case ANDROID_LOG_ERROR: return 'E';
        case ANDROID_LOG_WARN: return 'W';
        case ANDROID_LOG_INFO: return 'I';
        default: return 'D';
    }
}

}  // namespace

LogSink setLogSink(LogSink sink) {
    const MutexLock lock(gSinkLock);
    return std::exchange(gSink, std::move(sink));
}

std::string formatLogLine(int priority, std::string_view tag, std::string_view text) {
    std::string line{letterOf(priority), ' '};
    if (!tag.empty()) line.append(tag).append(": ");
    return line.append(text);
}

}  // namespace kv2::android

void __android_log_print(int priority, const char* tag, const char* format, ...) {
    const int savedErrno = errno;
    std::array<char, kv2::android::kMaxLineLength> text{};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    kv2::android::write(priority, tag != nullptr ? tag : "", text.data());
    errno = savedErrno;
}
