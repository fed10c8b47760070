#pragma once

#include <cstdint>

namespace kv2 {

/// Thins decoded frames out to what a display of a given rate can show. It has no lock.
class RenderRateLimiter {
public:
    /// Whether the frame is worth rendering at `fps`, which is above 0.
    bool admit(int64_t timestamp, float fps);
    /// For every output that is delivered, rendered or not.
    void noteOutput(int64_t timestamp) { mLastOutputTimestamp = timestamp; }
    /// For the first output of a new stream, which owes nothing to the frames before it.
    void restart() { *this = {}; }

private:
    int64_t mLastOutputTimestamp = 0;
    bool mLastFrameRendered = false;
};

}  // namespace kv2
