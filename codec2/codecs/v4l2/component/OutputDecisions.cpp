#include "OutputDecisions.h"

#include <algorithm>

#include "KV2Utils.h"
#include "KV2VendorEnums.h"
#include "PixFormat.h"
#include "ReferenceTracker.h"

namespace kv2 {
namespace {

using std::chrono::microseconds;

/// Frames per second that need neither extra buffers nor haste.
constexpr uint32_t kOrdinaryFrameRate = 60;

bool isAtMost4k(const ConfigurationState& config) {
    return uint64_t{config.mOutputWidth} * config.mOutputHeight <= 4096 * 2160;
}

}  // namespace

uint32_t calcOutputBufferCount(const ConfigurationState& config, const OutputBufferNeeds& needs, bool isDecoder) {
    constexpr int32_t kNonRealTimePriority = 1;
    constexpr uint64_t kSmoothDecodingCount = 10;
    if (config.mPriorityForBufferCount == kNonRealTimePriority) return needs.driverMinimum;
    if (isDecoder && config.mThumbnailMode) return needs.driverMinimum;

    const bool isFast = config.mSuperFrameCount == 1 && config.mMaxFrameRate > kOrdinaryFrameRate;
    const uint64_t extra = isFast ? (config.mMaxFrameRate - kOrdinaryFrameRate) / kOrdinaryFrameRate : 0;
    uint64_t count = uint64_t{config.mSuperFrameCount} * needs.driverMinimum + extra;
    if (isDecoder && isAtMost4k(config)) count = std::max(count, kSmoothDecodingCount);
    if (needs.countRateTwice) count += extra;
    return static_cast<uint32_t>(std::min<uint64_t>(count, kMaxOutputBufferCount));
}

uint32_t outputDelayWithReordering(uint32_t reorderCount, uint32_t bufferCount) {
    return (reorderCount >= ReferenceTracker::kMaxReorderCount ? 2 : 3) * reorderCount + bufferCount;
}

microseconds allocationRetryDelay(const ConfigurationState& config, uint32_t timeouts) {
    constexpr microseconds kTwoPeriodsAtOneHertz = std::chrono::seconds(2);
    constexpr uint32_t kAssumedFrameRate = 15;
    constexpr uint32_t kImmediateRetries = 4;
    const uint32_t rate = config.mMaxFrameRate;
    if (rate == 0) return kTwoPeriodsAtOneHertz / kAssumedFrameRate;
    if (rate <= kOrdinaryFrameRate && isAtMost4k(config)) return kTwoPeriodsAtOneHertz / rate;
    return timeouts > kImmediateRetries ? kShortRetryDelay : microseconds::zero();
}

uint32_t chooseOutputPixelFormat(std::span<const uint32_t> offered, const ConfigurationState& config) {
    const auto isOffered = [offered](uint32_t format) { return std::ranges::find(offered, format) != offered.end(); };
    if (offered.size() == 1) return offered.front();
    if (isOffered(config.mClientPixelFormat)) return config.mClientPixelFormat;

    const uint32_t linear = config.mLinearPixelFormat;
    if (linear > FORCE_LINEAR_FORMAT_ALL) return PixFormat::NV12_PKCM;
    const uint32_t eightBit = (linear & FORCE_LINEAR_FORMAT_8BIT) != 0 ? PixFormat::NV12 : PixFormat::NV12_PKCM;
    const uint32_t tenBit = (linear & FORCE_LINEAR_FORMAT_10BIT) != 0 ? PixFormat::P010 : PixFormat::TP10_PKCM;
    return isOffered(eightBit) ? eightBit : tenBit;
}

uint32_t earlyNotifyLineCount(uint32_t height, uint32_t noticesPerPicture, uint32_t alignment) {
    return saturate<uint32_t>(roundUp(height / noticesPerPicture, alignment));
}

}  // namespace kv2
