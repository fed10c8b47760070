#include "RenderRateLimiter.h"

#include <cmath>

#include "V4l2Time.h"

namespace kv2 {
namespace {

constexpr double kToleranceUs = 10;

/// Whether a frame lies inside a refresh period, and the next, as far on as this one came, would miss that period.
bool isLastOfItsPeriod(double time, double delta, double period) {
    const double start = period * std::floor(time / period);
    const double end = start + period;
    return time + delta > end - kToleranceUs && std::abs(time - start) >= kToleranceUs &&
           std::abs(time - end) >= kToleranceUs;
}

}  // namespace

bool RenderRateLimiter::admit(int64_t timestamp, float fps) {
    const double period = kMicrosecondsPerSecond / static_cast<double>(fps);
    const auto time = static_cast<double>(timestamp);
    const double delta = time - static_cast<double>(mLastOutputTimestamp);

    const bool isFirst = mLastOutputTimestamp == 0;
    const bool repeatsRendered = timestamp == mLastOutputTimestamp && mLastFrameRendered;
    mLastFrameRendered =
        isFirst || repeatsRendered || delta >= period - kToleranceUs || isLastOfItsPeriod(time, delta, period);
    return mLastFrameRendered;
}

}  // namespace kv2
