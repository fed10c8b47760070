/*
 * Gathers the log of the process in take(), which prints lines at once or, at verbosity 0, holds
 * back errors. Callers use forgetErrors() after a step that went well, so reportFailure() shows
 * only what was logged since. One lock covers the held lines and the failure flag, because lines
 * may come from several threads.
 */
#include "ProgramLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <exception>
#include <functional>
#include <utility>

#include "KV2Log.h"

namespace kv2::host {
namespace {

// The 21st error line pushes out the first.
constexpr size_t kErrorsKept = 20;

// Libav's errors are mostly damage that it goes on from; the rest come back as results.
void logForLibav(void* /*context*/, int level, const char* format, va_list arguments) {
    // Libav's levels fall as severity rises, so this passes warnings and all that is worse. As
    // they become warnings, take() does not hold them back at verbosity 0.
    if (level <= AV_LOG_WARNING) Logger{"libav"}.vprint(ANDROID_LOG_WARN, format, arguments);
}

void printLine(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

ProgramLog::ProgramLog(int verbosity) : mVerbosity(verbosity) {
    if (verbosity > 1) gC2LogLevel |= kLogDebug | kLogVerbose;
    av_log_set_callback(logForLibav);
    // The sink refers to `this`, so the destructor has to put the old one back before the members
    // go.
    mPreviousSink = android::setLogSink(std::bind_front(&ProgramLog::take, this));
}

ProgramLog::~ProgramLog() {
    android::setLogSink(std::move(mPreviousSink));
}

void ProgramLog::take(int priority, std::string_view tag, std::string_view text) {
    const MutexLock lock(mLock);
    if (mHasFailed) return;
    if (mVerbosity > 0) {
        // Android's priorities rise with severity: verbosity 1 prints from info upwards, 2 prints
        // everything.
        if (mVerbosity > 1 || priority > ANDROID_LOG_DEBUG) printLine(android::formatLogLine(priority, tag, text));
    } else if (priority >= ANDROID_LOG_ERROR && std::uncaught_exceptions() == 0) {
        // What is logged while a failure unwinds did not lead to it.
        if (mErrors.size() == kErrorsKept) mErrors.pop_front();
        mErrors.push_back(android::formatLogLine(priority, tag, text));
    }
}

void ProgramLog::forgetErrors() {
    const MutexLock lock(mLock);
    mErrors.clear();
}

void ProgramLog::reportFailure(std::string_view reason) {
    const MutexLock lock(mLock);
    // Set under the same lock as the printing, so a line from another thread cannot follow the
    // reason.
    mHasFailed = true;
    for (const std::string& line : mErrors) printLine(line);
    printLine("kv2host: " + std::string(reason));
}

}  // namespace kv2::host
