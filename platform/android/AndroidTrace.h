// The system trace. Its video tag is enabled while records have somewhere to go: the file that KV2_TRACE_FILE
// names, or a sink that the program installs.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace kv2::android {

bool isVideoTraceEnabled();

/// Sections nest, and end on the thread that began them.
void traceBegin(std::string_view name);
void traceEnd();
void traceCounter(std::string_view name, int64_t value);

enum class TraceRecord : char { Begin = 'B', End = 'E', Counter = 'C' };

/// Called on the thread that traces, for one record at a time.
using TraceSink = std::function<void(TraceRecord record, std::string_view name, int64_t value)>;

/// Returns the sink that was in place; an empty one disables the video tag.
TraceSink setTraceSink(TraceSink sink);

}  // namespace kv2::android
