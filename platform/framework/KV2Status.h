#pragma once

#include <cstdint>

namespace kv2 {

/// The Codec2 status codes, and two negative ones of the framework's own.
enum KV2Status : int32_t {
    KV2_BAD_ARG = -2,  ///< a missing argument or result pointer
    KV2_ERROR = -1,
    KV2_OK = 0,
    KV2_BAD_STATE = 1,
    KV2_NOT_FOUND = 2,
    KV2_NO_MEMORY = 12,
    KV2_REFERENCED = 13,  ///< the buffer is still in use as a reference
    KV2_CORRUPTED = 14,
    KV2_NO_INIT = 19,
    KV2_BAD_VALUE = 22,
    KV2_NOT_IMPLEMENTED = 38,
    KV2_CANNOT_DO = 95,
    KV2_TIMED_OUT = 110,
};

}  // namespace kv2

#define RETURN_IF_ERROR(call)                                                                  \
    do {                                                                                       \
        if (const ::kv2::KV2Status status_ = (call); status_ != ::kv2::KV2_OK) return status_; \
    } while (false)
