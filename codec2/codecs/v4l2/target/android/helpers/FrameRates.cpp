// Frame rates: of the stream, of the work, and of the display.
#include <cmath>

#include "CapsCommon.h"

namespace kv2::caps {

using DynamicFrameRate = C2VideoDynamicFrameRateTuning::output;
using RenderRate = C2VideoRenderFrameRateInfo::output;

static C2FloatValue defaultRateOf(const Range& rates) {
    return {static_cast<float>(rates.defaultValue)};
}

namespace standard {

static C2R FrameRateOutputSetter(bool, C2P<FrameRate>& me) {
    KV2_LOGD(kLog, "FrameRateOutputSetter, framerate = %f", me->value);
    return C2_OK;
}

void FrameRateOutputHelper::declare(const Component&) {
    constexpr Range kRates{.min = 1, .max = 480, .defaultValue = 30};
    offer("coded.frame-rate").defaultValue(defaultRateOf(kRates)).supports(range(kRates)).setter(FrameRateOutputSetter);
    logRange(kRates);
}

static C2R OperatingRateSetter(bool, C2P<C2OperatingRateTuning>& me) {
    KV2_LOGD(kLog, "OperatingRateSetter: operating rate = %g\n", me->value);
    return C2_OK;
}

void OperatingRateHelper::declare(const Component&) {
    constexpr Range kRates{.min = 1, .max = kInt32Max, .defaultValue = 30};
    offer("algo.rate").defaultValue(defaultRateOf(kRates)).supports(range(kRates)).setter(OperatingRateSetter);
    KV2_LOGV(kLog, "OperatingRateHelper: min %d, max %d, step %d, default %d", kRates.min, kRates.max, kRates.step,
             kRates.defaultValue);
}

}  // namespace standard

namespace vendor {

/// A dynamic frame rate is a 16.16 fixed-point number.
constexpr int kFractionBits = 16;
constexpr int32_t kMaxDynamicFps = 960;

static C2R DynamicFrameRateSetter(bool, C2P<DynamicFrameRate>& me, const C2P<InputSize>& size) {
    constexpr uint64_t kMaxPixelRate = 3840 * 2160 * 120;

    const int32_t fps = me->frameRate >> kFractionBits;
    const uint64_t pixels = uint64_t{size->width} * size->height;
    // Dividing keeps the pixel rate from wrapping. A negative rate counts as a huge one.
    const bool tooFast = fps > kMaxDynamicFps || (fps != 0 && pixels > kMaxPixelRate / static_cast<uint32_t>(fps));
    if (tooFast) KV2_LOGE(kLog, "cannot support this framerate");
    KV2_LOGD(kLog, "DynamicFrameRateSetter wxh %ux%u, framerate = %d", size->width, size->height, me->frameRate);
    return tooFast ? C2_BAD_STATE : C2_OK;
}

void DynamicFrameRateHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    constexpr Range kFallback{
        .min = 1 << kFractionBits, .max = kMaxDynamicFps << kFractionBits, .defaultValue = 30 << kFractionBits};
    const Range rates = queryRange(component, kFallback);
    offer("crv-ext-enc-dynamic-frame-rate").supports(range(rates)).hostFlags(kDynamic).setter(DynamicFrameRateSetter);
    logRange(rates);
}

constexpr Range kRenderRates{.min = 0, .max = 120, .step = 30};

static C2R RenderFrameRateOutputSetter(bool, C2P<RenderRate>& me) {
    constexpr auto kStep = static_cast<float>(kRenderRates.step);
    float& rate = me->value;
    rate = std::ceil(rate / kStep) * kStep;

    const int32_t highest =
        presetOrZero(kLog, "private_max_supported_render_rate", "Failed to read platform max supported render rate");
    if (rate <= 0) {
        KV2_LOGD(kLog, "Invalid render rate set %f fps, using max supported by platform %d fps", rate, highest);
        rate = static_cast<float>(highest);
    } else if (rate > static_cast<float>(highest)) {
        KV2_LOGD(kLog, "RenderFrameRateInput does not support %f fps, limiting to %d fps", rate, highest);
        rate = static_cast<float>(highest);
    }
    KV2_LOGD(kLog, "RenderFrameRateOutputSetter : %f", rate);
    return C2_OK;
}

void RenderFrameRateOutputHelper::declare(const Component& component) {
    if (!component.isPlainDecoder()) return;
    offer("crv-ext-dec-output-render-frame-rate").supports(range(kRenderRates)).setter(RenderFrameRateOutputSetter);
    logRange(kRenderRates);
}

constexpr auto VideoRefreshRateOutputSetter = acceptAnyValue;

void VideoRefreshRateOutputHelper::declare(const Component& component) {
    if (!component.isPlainDecoder()) return;
    constexpr Range kRates{.min = 0, .max = 120, .defaultValue = 60};
    offer("crv-internal-ext-dec-output-refresh-rate", kPersistent | kHidden)
        .defaultValue(defaultRateOf(kRates))
        .supports(range(kRates))
        .setter(VideoRefreshRateOutputSetter);
    logRange(kRates);
}

}  // namespace vendor

}  // namespace kv2::caps
