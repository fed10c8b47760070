#pragma once

#include <functional>
#include <memory>

#include "Checker.h"
#include "KV2Codec.h"

namespace kv2::test {

/// Is asked ahead of every request for a pool or for a buffer, on any thread. An answer other than KV2_OK fails it.
using AllocationFault = std::function<KV2Status()>;

/// The framework's pools, with few enough frames that a host can run them dry, which `checker` is told of.
std::unique_ptr<KV2Codec::BufferPoolProvider> makePoolProvider(Checker& checker, AllocationFault fault);

}  // namespace kv2::test
