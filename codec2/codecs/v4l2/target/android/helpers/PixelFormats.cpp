// The raw side's pixel formats, and the buffer usage that goes with them.
#include <algorithm>
#include <vector>

#include "CapsCommon.h"
#include "KV2V4l2Mappers.h"
#include "PixFormat.h"

namespace kv2::caps {

using ColorSpaceConversion = C2VideoColorSpaceConversionTuning::input;
using EncoderLinearFormat = C2VideoEncLinearColorFormatSetting::input;
using ForceNonPKCM = C2VideoForceNonPKCMSetting::output;
using LinearFormat = C2VideoLinearPixelFormatSetting::output;
using Usage = C2StreamUsageTuning::input;

static bool isHevcMain10(const C2P<BaseOutputMediaType>& mediaType, const C2P<BaseProfileLevel>& base) {
    return textOf(mediaType) == kMediaTypeHevc && base->profile == C2Config::PROFILE_HEVC_MAIN_10;
}

namespace standard {

static void logFormats(const char* heading, const std::vector<uint32_t>& formats) {
    KV2_LOGV(kLog, "%s", heading);
    for (uint32_t format : formats) KV2_LOGV(kLog, "        %s", PixFormat::Str(format));
}

static C2R PixelFormatInputSetter(bool, C2P<InputPixelFormat>& me, const C2P<BaseOutputMediaType>& mediaType,
                                  const C2P<BaseProfileLevel>& base, const C2P<ColorSpaceConversion>& conversion) {
    if (!isTenBitYuv(me->value) || isHevcMain10(mediaType, base) || conversion->enable == CSC_ENABLE_ALL) return C2_OK;
    return KV2_FAIL(kLog, C2_BAD_STATE, "requested color format is not supported for this codec and profile");
}

/// Whether the encoder's configuration takes frames of `format`.
static bool takesFrames(const Component& component, uint32_t format) {
    if (!v4l2::KV2PixFmtMapper::kMap.find(format)) return false;
    return !component.isHeic() || v4l2::isHeicPixelFormat(format);
}

/// Those of `formats` that the configuration takes, each once and in their order.
static std::vector<uint32_t> takenOnce(const Component& component, const std::vector<uint32_t>& formats) {
    std::vector<uint32_t> taken;
    for (uint32_t format : formats) {
        if (takesFrames(component, format) && std::ranges::find(taken, format) == taken.end()) taken.push_back(format);
    }
    return taken;
}

void PixelFormatInputHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    std::vector<uint32_t> formats{PixFormat::NV12_PKCM, PixFormat::NV12, PixFormat::RGBA8888_PKCM, PixFormat::NV21,
                                  PixFormat::RGBA8888};
    uint32_t preferred = formats.front();
    if (component.driver != nullptr) {
        const int status = component.driver->queryParamValues(Param::kIndex, &formats, &preferred);
        for (uint32_t format : formats) KV2_LOGV(kLog, " Device returns format: %s", PixFormat::Str(format));
        if (status != 0) KV2_LOGE(kLog, "PixelFormatInputHelper: queryFormats failed");
    }
    // What is offered is taken when it is configured; the fixed formats lead, and NV12 is among them.
    formats = takenOnce(component, formats);
    if (!takesFrames(component, preferred)) preferred = formats.front();
    offer("raw.pixel-format").defaultValue({preferred}).supports(oneOf(formats)).setter(PixelFormatInputSetter);
    logFormats("PixelFormatInputHelper:", formats);
}

static C2R PixelFormatOutputSetter(bool, const C2P<OutputPixelFormat>& old, C2P<OutputPixelFormat>& me) {
    if (me->value == PixFormat::NV12_GENERIC || me->value == PixFormat::YUV420_FLEXIBLE) {
        me->value = PixFormat::NV12;
    } else if (me->value == PixFormat::IMPLEMENTATION_DEFINED) {
        me->value = old->value;
    }
    if (isTargetFeatureEnabled(kNoGpuFeature)) {
        KV2_LOGD(kLog, "%s: GPU is NOT enabled.. enforcing pixel format to YV12", __func__);
        me->value = PixFormat::YV12;
    }
    KV2_LOGD(kLog, "%s: Setting pixel format as %s %u", __func__, PixFormat::Str(me->value), me->value);
    return C2_OK;
}

void PixelFormatOutputHelper::declare(const Component& component) {
    if (!component.isDecoder()) return;
    const std::vector<uint32_t> formats{PixFormat::NV12, PixFormat::NV12_PKCM, PixFormat::RGBA8888_PKCM,
                                        PixFormat::TP10_PKCM, PixFormat::P010};
    offer("raw.pixel-format").supports(oneOf(formats)).setter(PixelFormatOutputSetter);
    logFormats("PixelFormatOutputHelper:", formats);
}

constexpr uint64_t kUsageHeif = 0x08000000;
constexpr uint64_t kUsageCompressed = 0x10000000;
constexpr uint64_t kUsageTenBit = 0x40000000;
constexpr uint64_t kUsageFlippedByConverter = 0x410001;
constexpr uint64_t kUsageEncoderInput = 0x0010000000410300;

/// The bit depths whose input is to be linear: a mask of KV2ForceLinearPixelFormat.
static uint32_t linearDepths(int32_t requested) {
    if (requested == kNotSet) {
        return presetOrZero(kLog, "enc_linear_color_format", "Failed to read platform linear color format");
    }
    return requested != 0 ? FORCE_LINEAR_FORMAT_ALL : FORCE_LINEAR_FORMAT_DISABLE;
}

static uint64_t withLayoutUsage(uint64_t usage, const C2P<BaseOutputMediaType>& mediaType,
                                const C2P<BaseProfileLevel>& base, uint32_t linear) {
    if (isHevcMain10(mediaType, base)) {
        usage |= kUsageTenBit;
        return linear & FORCE_LINEAR_FORMAT_10BIT ? usage & ~kUsageCompressed : usage;
    }
    if (textOf(mediaType) == kMediaTypeHeic) {
        const bool tenBit =
            base->profile == C2Config::PROFILE_HEVC_MAIN_10 || base->profile == C2Config::PROFILE_HEVC_MAIN_10_STILL;
        return (usage & ~kUsageCompressed) | kUsageHeif | (tenBit ? kUsageTenBit : 0);
    }
    return linear & FORCE_LINEAR_FORMAT_8BIT ? usage & ~kUsageCompressed : usage;
}

/// The default's layout bit, which the base media type tells as the component's own media type does.
static uint64_t defaultUsage(const C2P<BaseOutputMediaType>& mediaType) {
    return textOf(mediaType) == kMediaTypeHeic ? kUsageHeif : kUsageCompressed;
}

/// Builds on the previous usage; what the client asks for plays no part. The bits that this setter decides are worked
/// out afresh from the default each time, so none of them outlives the setting that asked for it.
static C2R StreamUsageSetter(bool, const C2P<Usage>& old, C2P<Usage>& me, const C2P<BaseOutputMediaType>& mediaType,
                             const C2P<BaseProfileLevel>& base, const C2P<EncoderLinearFormat>& linear,
                             const C2P<Mirror>& mirror, const C2P<C2RealTimePriorityTuning>&,
                             const C2P<C2OperatingRateTuning>&, const C2P<NativeRecording>&) {
    constexpr uint64_t kDecided = kUsageHeif | kUsageCompressed | kUsageTenBit | kUsageFlippedByConverter;
    const uint64_t start = (old->value & ~kDecided) | defaultUsage(mediaType);
    me->value = withLayoutUsage(start, mediaType, base, linearDepths(linear->value)) | kUsageEncoderInput;
    if (!isTargetFeatureEnabled(kFlipFeature) && mirror->flip != Kv2MirrorNone) me->value |= kUsageFlippedByConverter;
    KV2_LOGD(kLog, "StreamUsageSetter: Consumer usage %lu", me->value);
    return C2_OK;
}

void StreamUsageHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("input.buffers.usage")
        .defaultValue({component.isHeic() ? kUsageHeif : kUsageCompressed})
        .supports(any())
        .setter(StreamUsageSetter, Strict::No);
}

}  // namespace standard

namespace vendor {

static C2FieldSupportedValues linearFormatChoices() {
    return oneOf(
        {FORCE_LINEAR_FORMAT_DISABLE, FORCE_LINEAR_FORMAT_8BIT, FORCE_LINEAR_FORMAT_10BIT, FORCE_LINEAR_FORMAT_ALL});
}

constexpr auto EncLinearColorFormatSetter = acceptAnyValue;

void EncLinearColorFormatHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("crv-ext-enc-linear-color-format").defaultValue({kNotSet}).supports(any()).setter(EncLinearColorFormatSetter);
}

constexpr auto ForceNonPKCMFormatSetter = acceptAnyValue;

void ForceNonPKCMFormatHelper::declare(const Component& component) {
    if (!component.isDecoder()) return;
    const bool forced = isFeatureOn(kLog, kNoGpuFeature, "PKCM is forced disabled when no GPU support is there!");
    offer("crv-ext-dec-forceNonPKCM", kPersistent)
        .defaultValue({forced ? FORCE_LINEAR_FORMAT_8BIT : FORCE_LINEAR_FORMAT_DISABLE})
        .supports(linearFormatChoices())
        .setter(ForceNonPKCMFormatSetter);
}

static bool leavesLayoutOpen(uint32_t pixelFormat) {
    constexpr uint32_t kSurfaceFormat = 0x7F000789;
    return pixelFormat == kSurfaceFormat || pixelFormat == PixFormat::IMPLEMENTATION_DEFINED ||
           pixelFormat == PixFormat::UNKNOWN;
}

static C2R ForceLinearSetter(bool, C2P<LinearFormat>& me, const C2P<OutputPixelFormat>& format,
                             const C2P<ForceNonPKCM>& forced) {
    if (forced->value != FORCE_LINEAR_FORMAT_DISABLE) {
        me->value = forced->value;
    } else if (!leavesLayoutOpen(format->value)) {
        me->value = FORCE_LINEAR_FORMAT_DISABLE;
    }
    return C2_OK;
}

constexpr auto LinearPixelFormatEmptySetter = acceptAnyValue;

void LinearPixelFormatHelper::declare(const Component& component) {
    if (!component.isDecoder()) return;
    uint32_t depths = targetPreset("private_dec_linear_color_format").value_or(FORCE_LINEAR_FORMAT_DISABLE);
    if (isFeatureOn(kLog, kNoGpuFeature, "Linear format is forced enabled when no GPU support is there!")) {
        depths = FORCE_LINEAR_FORMAT_8BIT;
    }
    offer("crv-ext-dec-linear-color-format")
        .defaultValue({depths})
        .supports(linearFormatChoices())
        .hostFlags(kSendDefault)
        .setter(ForceLinearSetter);
}

void LinearPixelFormatHelper::defineParam(ParamRef ref, const Dependencies& dependencies, Definitions* params) {
    if (defineWith(mSetter, ref, dependencies, params)) {
        KV2_LOGD(kLog, "Using force linear setter");
        return;
    }
    KV2_LOGD(kLog, "Using empty setter");
    defineWith(bind(LinearPixelFormatEmptySetter), ref, dependencies, params);
}

}  // namespace vendor

}  // namespace kv2::caps
