#pragma once

#include <chrono>
#include <optional>

#include "KV2Log.h"
#include "Mutex.h"

namespace kv2 {

/// Pauses a decoder's output allocation once the host has been silent for longer than the target allows, so that a
/// paused player is not asked for buffers for ever. A host that has asked for the end of the stream is not silent
/// but done, and one whose inputs the device still holds is waiting for them: the component does not ask while a drain
/// awaits its end or an input is out. The component owns it and any thread may call it.
class AllocationDeadline {
public:
    /// Only a decoder has a limit.
    AllocationDeadline(const Logger& log, bool isDecoder);

    bool hasLimit() const { return mLimit.count() != 0; }

    /// The host has given the device work: the time starts again. Returns whether allocation was paused.
    bool restart();
    /// As restart, but only when allocation is paused.
    bool resumeIfPaused();
    /// Whether the time is up, which pauses allocation.
    bool pauseIfExpired();

private:
    using Clock = std::chrono::steady_clock;

    const Logger mLog;
    const std::chrono::milliseconds mLimit;
    Mutex mLock;
    std::optional<Clock::time_point> mLastInputTime GUARDED_BY(mLock);
    bool mPaused GUARDED_BY(mLock) = false;
};

}  // namespace kv2
