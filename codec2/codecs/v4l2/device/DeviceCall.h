#pragma once

#include <sys/ioctl.h>

#include <cerrno>

#include "KV2Status.h"

namespace kv2 {

/// An ioctl that is repeated when a signal interrupts it.
inline int deviceCall(int fd, unsigned long request, void* argument = nullptr) {
    int result = 0;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

/// The status of the system call that has just failed.
inline KV2Status noMemoryOr(KV2Status otherwise) {
    return errno == ENOMEM ? KV2_NO_MEMORY : otherwise;
}

}  // namespace kv2
