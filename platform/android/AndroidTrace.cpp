#include "AndroidTrace.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <utility>

#include "AndroidLog.h"
#include "Mutex.h"
#include "SystemProperties.h"

namespace kv2::android {
namespace {

/// One line per record: microseconds, thread, kind, name, value.
TraceSink openTraceFile() {
    const std::optional<std::string> path = getProperty("kv2.trace.file");
    if (!path) return nullptr;
    auto file = std::make_shared<std::ofstream>(*path);
    if (!*file) {
        __android_log_print(ANDROID_LOG_ERROR, "Trace", "Cannot write the trace to %s", path->c_str());
        return nullptr;
    }
    return [file](TraceRecord record, std::string_view name, int64_t value) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch() / std::chrono::microseconds(1);
        *file << now << '|' << gettid() << '|' << static_cast<char>(record) << '|' << name << '|' << value << '\n';
    };
}

class Tracer {
public:
    static Tracer& Get() {
        static Tracer tracer;
        return tracer;
    }

    bool enabled() const { return mEnabled.load(std::memory_order_relaxed); }

    TraceSink exchangeSink(TraceSink sink) {
        const MutexLock lock(mLock);
        mEnabled = sink != nullptr;
        return std::exchange(mSink, std::move(sink));
    }

    void write(TraceRecord record, std::string_view name, int64_t value) {
        const MutexLock lock(mLock);
        if (mSink) mSink(record, name, value);
    }

private:
    Tracer() { exchangeSink(openTraceFile()); }

    Mutex mLock;
    TraceSink mSink GUARDED_BY(mLock);
    std::atomic<bool> mEnabled = false;
};

}  // namespace

bool isVideoTraceEnabled() {
    return Tracer::Get().enabled();
}

void traceBegin(std::string_view name) {
    Tracer::Get().write(TraceRecord::Begin, name, 0);
}

void traceEnd() {
    Tracer::Get().write(TraceRecord::End, {}, 0);
}

void traceCounter(std::string_view name, int64_t value) {
    Tracer::Get().write(TraceRecord::Counter, name, value);
}

TraceSink setTraceSink(TraceSink sink) {
    return Tracer::Get().exchangeSink(std::move(sink));
}

}  // namespace kv2::android
