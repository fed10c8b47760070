// The processors that the process may run on, as a mask with one bit for each of the first 32.
#pragma once

#include <cstdint>

#include "KV2Log.h"

namespace kv2 {

/// Processors beyond the mask fold onto its bits. 0, and an error line, when the system does not tell.
uint32_t getCpuAffinity(const Logger& log);

/// Pins every thread of the process, unless the target description expects another number of processors. Failures
/// are only logged.
void setCpuAffinity(const Logger& log, uint32_t mask);

/// The processors are the whole process's, shared by all its sessions: the first session that pins them notes what
/// they were, a later one only pins them anew, and the last one to let go gives them back. Any thread may call these;
/// `session` names the caller and is never dereferenced.
void pinProcess(const void* session, const Logger& log, uint32_t mask);
/// Nothing for a session that does not pin the process.
void unpinProcess(const void* session, const Logger& log);

}  // namespace kv2
