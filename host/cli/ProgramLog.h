#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "AndroidLog.h"
#include "Mutex.h"

namespace kv2::host {

/// Takes the log of the whole process, libav's included, for as long as it lives. Any thread may call it.
class ProgramLog {
public:
    /// 0 holds the latest error lines back until a failure, 1 prints the log, 2 adds the debug lines.
    explicit ProgramLog(int verbosity);
    ~ProgramLog();

    /// All went well so far, so the error lines up to here explain no later failure.
    void forgetErrors() EXCLUDES(mLock);
    /// Prints the lines that were held back and then `reason`, which stays the last line.
    void reportFailure(std::string_view reason) EXCLUDES(mLock);

private:
    void take(int priority, std::string_view tag, std::string_view text) EXCLUDES(mLock);

    const int mVerbosity;
    Mutex mLock;
    std::deque<std::string> mErrors GUARDED_BY(mLock);
    bool mHasFailed GUARDED_BY(mLock) = false;
    android::LogSink mPreviousSink;
};

}  // namespace kv2::host
