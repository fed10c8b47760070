// What tests need to watch and to set the process around the code under test. Each class undoes its work when it
// goes out of scope.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AndroidLog.h"
#include "AndroidTrace.h"
#include "KV2Masks.h"
#include "Mutex.h"
#include "TargetSpec.h"

namespace kv2::test {

/// Collects the log, as "E Tag: text" lines, and prints it if the test has failed.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    std::vector<std::string> lines() const;
    /// The lines that contain `text`.
    size_t count(std::string_view text) const;
    bool contains(std::string_view text) const { return count(text) > 0; }
    void clear();

private:
    mutable Mutex mLock;
    std::vector<std::string> mLines GUARDED_BY(mLock);
    android::LogSink mPrevious;
};

/// Collects the trace, as "B name", "E" and "C name=value" records. The trace mask is the test's to set.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();

    std::vector<std::string> records() const;

private:
    mutable Mutex mLock;
    std::vector<std::string> mRecords GUARDED_BY(mLock);
    android::TraceSink mPrevious;
};

class ScopedMask {
public:
    ScopedMask(GlobalMask& mask, uint32_t value) : mMask(mask), mPrevious(mask.exchange(value)) {}
    ~ScopedMask() { mMask = mPrevious; }

private:
    GlobalMask& mMask;
    const uint32_t mPrevious;
};

class ScopedTargetSpec {
public:
    explicit ScopedTargetSpec(std::string_view json);
    ~ScopedTargetSpec() { TargetSpec::Install(mPrevious); }

private:
    std::shared_ptr<const TargetSpec> mPrevious;
};

/// Set it before any thread that reads the environment is started.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::string& value);
    ~ScopedEnvironment();

private:
    const std::string mName;
    std::optional<std::string> mPrevious;
};

class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();

    const std::filesystem::path& path() const { return mPath; }

private:
    std::filesystem::path mPath;
};

std::string readFile(const std::filesystem::path& path);

size_t openDescriptorCount();
size_t threadCount();

/// The calling thread, as the kernel names it.
pid_t currentThreadId();
/// Returns once the thread sleeps in the kernel, as it does while it waits for a lock or a condition, or false when it
/// has not done so within ten seconds. A thread that only computes or is preempted never counts as asleep.
bool waitUntilAsleep(pid_t thread);

}  // namespace kv2::test
