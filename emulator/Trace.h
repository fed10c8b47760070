#pragma once

#include "Emulator.h"

namespace kv2::emulator {

/// An ioctl that is about to be made.
Call describeCall(uint32_t request, const void* argument);
/// Completes the description with how the call ended and what it answered.
void describeResult(Call& call, const void* argument, int error);

}  // namespace kv2::emulator
