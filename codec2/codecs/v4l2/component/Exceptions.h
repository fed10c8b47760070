#pragma once

#include <exception>
#include <new>

#include "KV2Log.h"

namespace kv2 {

/// Logs the exception being handled and gives the status that stands for it. Whatever the host calls, and whatever
/// one of our threads runs, ends in `catch (...) { return statusOfException(mLog); }`.
inline KV2Status statusOfException(const Logger& log) noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return KV2_FAIL(log, KV2_NO_MEMORY, "Out of memory");
    } catch (const std::exception& exception) {
        return KV2_FAIL(log, KV2_ERROR, "Unexpected exception: %s", exception.what());
    } catch (...) {
        return KV2_FAIL(log, KV2_ERROR, "Unexpected exception");
    }
}

}  // namespace kv2
