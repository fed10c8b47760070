#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "AndroidTrace.h"
#include "KV2Masks.h"

namespace kv2 {

/// Traces a scope when the trace mask has `level` (kTracePipeline or kTraceDeviceCalls) or the codec's own bit.
class TraceSection {
public:
    TraceSection(uint32_t level, std::string_view name)
        : mOpen(hasAnyBit(gC2TraceLevel, level | kTraceCodec) && android::isVideoTraceEnabled()) {
        if (mOpen) android::traceBegin(name);
    }
    TraceSection(const TraceSection&) = delete;
    TraceSection& operator=(const TraceSection&) = delete;
    ~TraceSection() {
        if (mOpen) android::traceEnd();
    }

private:
    const bool mOpen;
};

struct TraceCounter {
    template <class Number>
    TraceCounter(const char* counterKey, Number number) : key(counterKey), value(static_cast<int64_t>(number)) {}

    const char* key;
    int64_t value;
};

inline bool areTraceCountersEnabled() {
    constexpr uint32_t kNeeded = kTracePipeline | kTraceCodec;
    return (readMask(gC2TraceLevel) & kNeeded) == kNeeded && android::isVideoTraceEnabled();
}

void traceCounters(const char* instance, std::initializer_list<TraceCounter> counters);

}  // namespace kv2

/// KV2_TRACE_COUNTERS(mLog, {"key", value}, ...) writes counters named after the logger's instance. It evaluates
/// nothing while they are switched off.
#define KV2_TRACE_COUNTERS(logger, ...) \
    (::kv2::areTraceCountersEnabled() ? ::kv2::traceCounters((logger).instance, {__VA_ARGS__}) : void())
