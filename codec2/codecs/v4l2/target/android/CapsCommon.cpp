#include "CapsCommon.h"

#include <algorithm>

#include "PixFormat.h"

namespace kv2::caps {

bool isFeatureOn(const Logger& log, std::string_view key, const char* announcement) {
    const bool enabled = isTargetFeatureEnabled(key);
    if (enabled) KV2_LOGD(log, "%s", announcement);
    return enabled;
}

int32_t presetOrZero(const Logger& log, std::string_view key, const char* failure) {
    const std::optional<int> preset = targetPreset(key);
    if (!preset) KV2_LOGE(log, "%s", failure);
    return preset.value_or(0);
}

uint32_t hierBLayerLimit(const Logger& log, const char* failure) {
    // The limit counts the base layer too.
    constexpr int32_t kHighest = kMaxTemporalLayers + 1;
    return std::clamp(presetOrZero(log, kHierBLayersPreset, failure), 0, kHighest);
}

bool isConstantBitrate(BitRateMode mode) {
    return mode == RC_MODE_CBR_CFR || mode == RC_MODE_CBR_VFR;
}

bool isVariableBitrate(BitRateMode mode) {
    return mode == RC_MODE_VBR_CFR || mode == RC_MODE_VBR_VFR;
}

bool isTenBitYuv(uint32_t pixelFormat) {
    return pixelFormat == PixFormat::TP10_PKCM || pixelFormat == PixFormat::P010;
}

}  // namespace kv2::caps
