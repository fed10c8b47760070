/*
 * Writes each counter as "instance-key", which keeps equal keys of different instances apart in a
 * trace.
 */
#include "KV2Trace.h"

#include "KV2Utils.h"

namespace kv2 {

void traceCounters(const char* instance, std::initializer_list<TraceCounter> counters) {
    for (const TraceCounter& counter : counters) {
        android::traceCounter(formatText("%s-%s", instance, counter.key), counter.value);
    }
}

}  // namespace kv2
