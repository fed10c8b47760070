// The device's nodes: opening them, and the road of an ioctl past faults, hooks and the trace to its file.
#pragma once

#include "Descriptors.h"

namespace kv2::emulator {

bool isNode(const char* path);
/// A descriptor, or -1 and errno.
int openNode(const char* path, int flags);
/// The errno, or 0.
int ioctlOnNode(Descriptor& descriptor, uint32_t request, void* argument);

}  // namespace kv2::emulator
