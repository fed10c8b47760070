// What the helpers' definitions share: short names for the parameters that setters read, and the target's keys that
// more than one topic asks for.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "KV2PlatformCaps_dv.h"
#include "KV2PlatformCaps_standard.h"
#include "KV2PlatformCaps_vendor.h"
#include "KV2Utils.h"
#include "TargetSpec.h"

namespace kv2::caps {

using BaseProfileLevel = C2VideoBaseProfileLevelInfo::output;
using BaseOutputMediaType = C2VideoBaseMediaTypeSetting::output;
using DownScalar = C2VideoDownScalarSetting::output;
using FrameRate = C2StreamFrameRateInfo::output;
using Gop = C2StreamGopTuning::output;
using InputPixelFormat = C2StreamPixelFormatInfo::input;
using InputSize = C2StreamPictureSizeInfo::input;
using Mirror = C2VideoMirrorTuning::input;
using NativeRecording = C2VideoNativeRecordingSetting::input;
using OutputPixelFormat = C2StreamPixelFormatInfo::output;
using OutputSize = C2StreamPictureSizeInfo::output;
using RateControl = C2StreamBitrateModeTuning::output;
using Rotation = C2VideoRotationTuning::input;
using SuperFrame = C2VideoSuperFrameInfo::input;
using SyncFrameInterval = C2StreamSyncFrameIntervalTuning::output;
using TemporalLayering = C2StreamTemporalLayeringTuning::output;

inline constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
/// In a field that leaves the choice to the target until a client makes one.
inline constexpr int32_t kNotSet = kInt32Max;
/// In a field of the downscaler's size.
inline constexpr uint32_t kNoDownscaling = std::numeric_limits<uint32_t>::max();
inline constexpr uint32_t kMaxTemporalLayers = 6;
inline constexpr uint32_t kPixelsPerMacroblock = 256;
/// Ten bits per sample extend the scale below 0.
inline constexpr int32_t kLowestTenBitQp = -12;
inline constexpr int32_t kHighestQp = 51;

inline constexpr std::string_view kAllIntraFeature = "private_enc_all_intra_enable";
inline constexpr std::string_view kFlipFeature = "private_enc_vpss_flip";
inline constexpr std::string_view kNoGpuFeature = "platform_disable_gpu";
inline constexpr std::string_view kHierBLayersPreset = "private_enc_hier_b_max_temporal_layer_count";

/// Writes the debug line `announcement` if it is.
bool isFeatureOn(const Logger& log, std::string_view key, const char* announcement);

/// 0, after the error line `failure`, if the target has no such preset.
int32_t presetOrZero(const Logger& log, std::string_view key, const char* failure);

/// The target's limit on B layers, within what layer counts and shifts can bear.
uint32_t hierBLayerLimit(const Logger& log, const char* failure);

/// The field holds the vendor's modes as well as Codec2's.
inline BitRateMode modeOf(const C2P<RateControl>& rateControl) {
    return static_cast<BitRateMode>(rateControl->value);
}
bool isConstantBitrate(BitRateMode mode);
bool isVariableBitrate(BitRateMode mode);

bool isTenBitYuv(uint32_t pixelFormat);

/// The text of a string parameter, which may be empty or lack its terminator.
template <class Param>
std::string_view textOf(const C2P<Param>& param) {
    return boundedText(param->elements());
}

}  // namespace kv2::caps
