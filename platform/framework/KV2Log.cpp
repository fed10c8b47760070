/*
 * Formats each line into a fixed buffer on the stack and hands it to the Android log, with the
 * instance in front when there is one.
 */
#include "KV2Log.h"

#include <array>
#include <cerrno>
#include <cstdio>

namespace kv2 {

void Logger::print(int priority, const char* format, ...) const {
    va_list arguments;
    va_start(arguments, format);
    vprint(priority, format, arguments);
    va_end(arguments);
}

void Logger::vprint(int priority, const char* format, va_list arguments) const {
    // Formatting and writing may both change errno, so it is saved first and put back last.
    const int savedErrno = errno;
    // Text beyond 1023 characters is cut.
    std::array<char, 1024> text{};
    std::vsnprintf(text.data(), text.size(), format, arguments);
    if (instance != nullptr) {
        __android_log_print(priority, tag, "[%s] %s", instance, text.data());
    } else {
        __android_log_print(priority, tag, "%s", text.data());
    }
    errno = savedErrno;
}

}  // namespace kv2
