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

}  // namespace kv2
