#include "TestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace kv2::test {
namespace {

size_t entryCount(const char* folder) {
    return static_cast<size_t>(std::ranges::distance(std::filesystem::directory_iterator(folder)));
}

}  // namespace

LogCapture::LogCapture()
    : mPrevious(android::setLogSink([this](int priority, std::string_view tag, std::string_view text) {
          const MutexLock lock(mLock);
          mLines.push_back(android::formatLogLine(priority, tag, text));
      })) {}

LogCapture::~LogCapture() {
    android::setLogSink(mPrevious);
    if (!::testing::Test::HasFailure()) return;
    for (const std::string& line : lines()) std::puts(line.c_str());
}

std::vector<std::string> LogCapture::lines() const {
    const MutexLock lock(mLock);
    return mLines;
}

size_t LogCapture::count(std::string_view text) const {
    const auto containsText = [text](const std::string& line) { return line.find(text) != std::string::npos; };
    return static_cast<size_t>(std::ranges::count_if(lines(), containsText));
}

void LogCapture::clear() {
    const MutexLock lock(mLock);
    mLines.clear();
}

TraceCapture::TraceCapture()
    : mPrevious(android::setTraceSink([this](android::TraceRecord kind, std::string_view name, int64_t value) {
          std::string record(1, static_cast<char>(kind));
          if (kind != android::TraceRecord::End) record.append(" ").append(name);
          if (kind == android::TraceRecord::Counter) record.append("=").append(std::to_string(value));
          const MutexLock lock(mLock);
          mRecords.push_back(std::move(record));
      })) {}

TraceCapture::~TraceCapture() {
    android::setTraceSink(mPrevious);
}

std::vector<std::string> TraceCapture::records() const {
    const MutexLock lock(mLock);
    return mRecords;
}

ScopedTargetSpec::ScopedTargetSpec(std::string_view json) {
    std::string error;
    std::shared_ptr<const TargetSpec> target = TargetSpec::Parse(json, error);
    if (!target) throw std::invalid_argument(error);
    mPrevious = TargetSpec::Install(std::move(target));
}

ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value) : mName(std::move(name)) {
    if (const char* previous = std::getenv(mName.c_str())) mPrevious = previous;
    setenv(mName.c_str(), value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (mPrevious) {
        setenv(mName.c_str(), mPrevious->c_str(), 1);
    } else {
        unsetenv(mName.c_str());
    }
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern = std::filesystem::temp_directory_path() / "kv2-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
    mPath = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
}

std::string readFile(const std::filesystem::path& path) {
    std::ostringstream content;
    content << std::ifstream(path, std::ios::binary).rdbuf();
    return content.str();
}

size_t openDescriptorCount() {
    return entryCount("/proc/self/fd");
}

size_t threadCount() {
    return entryCount("/proc/self/task");
}

pid_t currentThreadId() {
    return gettid();
}

bool waitUntilAsleep(pid_t thread) {
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/stat";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // The state follows the name, which may itself hold parentheses.
        const std::string stat = readFile(path);
        const size_t nameEnd = stat.rfind(')');
        if (nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] == 'S') return true;
        std::this_thread::yield();
    }
    return false;
}

}  // namespace kv2::test
