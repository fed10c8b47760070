/*
 * Keeps a stamp of the last input and a paused flag. restart renews the stamp, pauseIfExpired
 * compares it with the limit and sets the flag, and restart or resumeIfPaused clears it. The limit
 * is fixed at construction, so it is read without the lock.
 */
#include "AllocationDeadline.h"

#include <algorithm>
#include <utility>

#include "TargetSpec.h"

namespace kv2 {
namespace {

using std::chrono::milliseconds;

milliseconds limitOfTarget(const Logger& log) {
    const std::optional<int> limit = targetPreset("private_max_retry_alloc_output_timeout");
    if (!limit) {
        KV2_LOGI(log, "no time limitation for output buffer allocation");
        return {};
    }
    KV2_LOGD(log, "output buffer allocation timeout threshold set to %ldms", long{*limit});
    // A negative preset becomes 0, which hasLimit takes as no limit.
    return milliseconds(std::max(*limit, 0));
}

}  // namespace

AllocationDeadline::AllocationDeadline(const Logger& log, bool isDecoder)
    : mLog(log), mLimit(isDecoder ? limitOfTarget(log) : milliseconds()) {}

bool AllocationDeadline::restart() {
    if (!hasLimit()) return false;
    const MutexLock lock(mLock);
    mLastInputTime = Clock::now();
    return std::exchange(mPaused, false);
}

bool AllocationDeadline::resumeIfPaused() {
    const MutexLock lock(mLock);
    // Without a new stamp the next pauseIfExpired would pause again at once.
    if (mPaused) mLastInputTime = Clock::now();
    return std::exchange(mPaused, false);
}

bool AllocationDeadline::pauseIfExpired() {
    if (!hasLimit()) return false;
    const MutexLock lock(mLock);
    if (!mLastInputTime) return false;
    const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - *mLastInputTime);
    // With a limit of 1000, 1000 ms still passes and 1001 ms pauses.
    if (elapsed <= mLimit) return false;

    mPaused = true;
    KV2_LOGW(mLog,
             "Allocating output buffer timedout, %lldms elapsed since last input buffer queued (threshold %lldms)",
             static_cast<long long>(elapsed.count()), static_cast<long long>(mLimit.count()));
    return true;
}

}  // namespace kv2
