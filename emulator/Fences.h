#pragma once

#include <cstdint>
#include <vector>

namespace kv2::emulator {

/// A decoder's output fences; guarded by the session's lock. Pictures are written one after the other, so only the
/// latest fence can be unsignalled, and a fence costs nothing until a client asks for its descriptor.
class Fences {
public:
    Fences() = default;
    ~Fences() { signal(); }
    Fences(const Fences&) = delete;
    Fences& operator=(const Fences&) = delete;

    /// The id of a new, unsignalled fence.
    uint64_t create();
    void signal();
    /// A new descriptor, readable once the fence is signalled, for the caller to own. Answers the errno or 0.
    int open(int32_t id, int32_t& fd);

private:
    int32_t mLatest = 0;
    bool mIsPending = false;
    bool mHasWrapped = false;
    std::vector<int> mWaiters;  ///< our own descriptors for those handed out of the pending fence
};

}  // namespace kv2::emulator
