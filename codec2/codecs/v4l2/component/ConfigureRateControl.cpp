// How an encoder spends its bits, and the rates that a session runs at.
#include <algorithm>

#include "ConfigureHandlers.h"
#include "KV2FileDump.h"
#include "KV2Utils.h"
#include "KV2V4l2Mappers.h"
#include "KV2VendorParams.h"
#include "PixFormat.h"

namespace kv2 {
namespace {

using State = ConfigurationState;

// The status starts as a bad value, so a layer count beyond the array never reaches the driver and
// is reported by the same check as a refusal. The comparison also keeps the end iterator inside
// the array. A count equal to the array's size is still valid.
void configureLayerBitrates(ConfigureCall& call, const C2TemporalLayerBitrateStruct& layers) {
    KV2_LOGI(call.log, "set layer bitrates");
    KV2Status status = KV2_BAD_VALUE;
    if (layers.layerCount <= layers.layerBitrates.size()) {
        std::vector<uint32_t> rates(layers.layerBitrates.begin(), layers.layerBitrates.begin() + layers.layerCount);
        status = call.driver.setLayerBitrates(rates);
    }
    call.check(status, "Failed to set temporal layer bitrates");
}

/// The device gets either the layers' bitrates or the total, which it then distributes itself.
void sendBitrates(ConfigureCall& call, uint32_t total, const C2VideoTemporalLayerBitrateTuning::output* layers) {
    // Layers count only while their distribution is enabled. Absent layers and layers with
    // distribution off both lead to the total.
    if (layers != nullptr && layers->distributionEnabled != 0) {
        configureLayerBitrates(call, *layers);
        return;
    }
    KV2_LOGD(call.log, "Configuring BitRate : bitrate = %ld", long{total});
    call.check(call.driver.setBitrate(total), "Failed to set Bitrate in output port");
}

// Takes part in a pair with configureLayersAlone: this one runs for a new total and looks up the
// layers in force, the other runs for new layers and looks up the total. Both end in sendBitrates,
// so the choice between the two is made in one place.
void configureBitrate(ConfigureCall& call, const C2StreamBitrateInfo::output& bitrate) {
    if (call.isCodedAs(kMediaTypeHeic)) return;
    // Kept even while the layers' bitrates stand in for it, since layers without distribution bring it back.
    call.config.set(&State::mBitrate, bitrate.value);
    // Say the total is 2000000 and the layers have distribution on: the driver gets the layers'
    // rates, and 2000000 stays in mBitrate. If layers with distribution off arrive later on their
    // own, configureLayersAlone reads it from there and sends it.
    sendBitrates(call, bitrate.value, call.lastOfKey<C2VideoTemporalLayerBitrateTuning::output>());
}

/// Layers that change without the total come with the total in force. With the total in the same list, its own case
/// sends both.
void configureLayersAlone(ConfigureCall& call, const C2VideoTemporalLayerBitrateTuning::output& layers) {
    if (call.isCodedAs(kMediaTypeHeic) || call.first<C2StreamBitrateInfo::output>() != nullptr) return;
    // The comparison is of addresses, not contents. When a list holds several of these parameters,
    // the earlier ones return here and the driver is written once, with the last.
    if (&layers != call.lastOfKey<C2VideoTemporalLayerBitrateTuning::output>()) return;

    const uint32_t total = call.config.get(&State::mBitrate);
    // Without a total of its own the device has distributed its default all along.
    if (total == 0 && layers.distributionEnabled == 0) return;
    // A total of 0 gets this far only with distribution on, and then sendBitrates doesn't use it.
    sendBitrates(call, total, &layers);
}

void configureFrameSkipping(ConfigureCall& call, BitRateMode mode) {
    // The other modes write DISABLE rather than leave the control alone, so a change from
    // RC_MODE_CBR_VFR to another mode also ends the skipping.
    const auto skipMode = mode == RC_MODE_CBR_VFR ? v4l2::FrameSkipMode::BUF_LIMIT : v4l2::FrameSkipMode::DISABLE;
    KV2_LOGD(call.log, "Configuring skipMode: %s", Str(skipMode));
    call.check(call.driver.setFrameSkipMode(skipMode), "Failed to set frame skip mode");
}

KV2Status enableRateControl(ConfigureCall& call, BitRateMode mode) {
    // Rate control is on unless it was switched off, so a refusal here, which the driver logs, loses nothing.
    call.driver.setRateControlEnable(true);

    // The lookup comes before the HEIC case, so a mode without a driver equivalent is refused for
    // HEIC too, although its result would be replaced there.
    auto driverMode = v4l2::KV2RCModeMapper::kMap.findKey(mode);
    if (!driverMode) {
        return KV2_FAIL(call.log, KV2_BAD_VALUE, "Could not find v4l2 equivalent bitrate mode for C2 Bitrate Mode");
    }
    const bool isHeic = call.isCodedAs(kMediaTypeHeic);
    if (isHeic && call.isEncoder()) {
        KV2_LOGI(call.log, "HEIC Encode session. Setting bitrate mode to CQ!");
        driverMode = v4l2::BitRateMode::CQ;
    }
    KV2_LOGD(call.log, "Configuring bitrate-mode: %s", Str(*driverMode));
    call.check(call.driver.setBitRateMode(*driverMode), "Failed to set bitrate mode");
    // What is kept is the driver's mode and not the client's: for a HEIC encoder the state says CQ
    // whatever was asked.
    call.config.set(&State::mBitrateMode, *driverMode);

    // Frame skipping is chosen from the mode that the client asked for, since the distinction it
    // needs is made in the client's enumeration.
    if (!isHeic) configureFrameSkipping(call, mode);
    return KV2_OK;
}

KV2Status configureBitrateMode(ConfigureCall& call, const C2StreamBitrateModeTuning::output& param) {
    if (!hasOwnIndex(param)) {
        KV2_LOGW(call.log, "incoming bitrate mode is set for input, ignoring");
        return KV2_OK;
    }
    const auto mode = static_cast<BitRateMode>(param.value);
    // RC_MODE_EXT_DISABLE is no mode to look up but a switch, so it is taken out before the
    // mapping. It leaves mBitrateMode alone. A later parameter with another mode passes through
    // enableRateControl, which switches rate control on again.
    if (mode != RC_MODE_EXT_DISABLE) return enableRateControl(call, mode);

    KV2_LOGD(call.log, "Configuring RC-mode disable");
    call.check(call.driver.setRateControlEnable(false), "Failed to set bitrate mode");
    return KV2_OK;
}

void configurePeakBitrate(ConfigureCall& call, const C2VideoPeakBitrateTuning::output& peak) {
    KV2_LOGD(call.log, "Configuring peak bitrate : %d", peak.value);
    call.check(call.driver.setPeakBitrate(peak.value), "Failed to set peak bitrate");
}

void configureBitrateBoost(ConfigureCall& call, const C2VideoBitrateBoostTuning::output& margin) {
    KV2_LOGD(call.log, "Configuring bitrate boost margin : %d", margin.value);
    call.check(call.driver.setBitrateBoostMargin(margin.value), "Failed to set bitrate boost margin");
}

void configureVbvDelay(ConfigureCall& call, const C2VideoVBVDelayTuning::input& delay) {
    KV2_LOGD(call.log, "Configuring VBV Delay  = %u", delay.value);
    call.check(call.driver.setVBVDelay(delay.value), "Failed to set VBV Delay");
}

void configureQuality(ConfigureCall& call, const C2StreamQualityTuning::output& quality) {
    KV2_LOGD(call.log, "Configuring Quality = %ld", long{quality.value});
    call.check(call.driver.setQuality(quality.value), "Failed to set Quality in output port");
}

void configureComplexity(ConfigureCall& call, const C2StreamComplexityTuning::output& complexity) {
    KV2_LOGD(call.log, "Configuring Complexity = %ld", long{complexity.value});
    call.check(call.driver.setComplexity(complexity.value), "Failed to set Complexity in output port");
}

// Any format not listed counts as 8-bit, including a state in which no client format has been
// recorded yet.
bool hasTenBits(uint32_t pixelFormat) {
    return pixelFormat == PixFormat::RGBA1010102_PKCM || pixelFormat == PixFormat::RGBA1010102 ||
           pixelFormat == PixFormat::P010 || pixelFormat == PixFormat::TP10_PKCM;
}

void configureContentAdaptiveCoding(ConfigureCall& call, const C2VideoContentAdaptiveCodingTuning::output& depths) {
    // The parameter is a set of flags, one for each depth, and just the flag that fits the
    // client's format decides. With P010 the 10-bit flag is tested and the 8-bit one is not looked
    // at. The format is read at this moment, so it has to be in the state before this handler
    // runs.
    const CACMode depth = hasTenBits(call.config.get(&State::mClientPixelFormat)) ? CAC_ENABLE_10BIT : CAC_ENABLE_8BIT;
    const bool enable = (depths.value & depth) != 0;
    KV2_LOGD(call.log, "Content adaptive coding: %s", enable ? "enabled" : "disabled");
    call.check(call.driver.enableBitrateSavingMode(enable), "Failed to enable content adaptive coding");
}

void configureQpRanges(ConfigureCall& call, const C2StreamPictureQuantizationTuning::output& ranges) {
    // Each picture type is a driver call of its own, and a refused range does not keep the
    // following ones from being sent.
    for (const C2PictureQuantizationStruct& range : ranges.elements()) {
        KV2_LOGD(call.log, "Configuring QP-Range for picture-type = %d (%u-%u)", range.type, range.min, range.max);
        call.check(call.driver.setQPRange(range.type, range.min, range.max), "setting IPBQP Range failed");
    }
}

void configureInitialQp(ConfigureCall& call, const C2VideoInitQPSetting::output& qp) {
    KV2_LOGD(call.log, "Configuring Init-QP: I[%s %u] P[%s %u] B[%s %u]", enableText(qp.qpIEnable), qp.qpI,
             enableText(qp.qpPEnable), qp.qpP, enableText(qp.qpBEnable), qp.qpB);
    // This may run while the handler is busy with a frame QP, because configureFixedQps walks the
    // initial QPs for either type. The parameter applied here is then not the one that the handler
    // was called for, so it is named explicitly.
    call.blame(qp);
    call.check(
        call.driver.setQP({{{qp.qpIEnable != 0, qp.qpI}, {qp.qpPEnable != 0, qp.qpP}, {qp.qpBEnable != 0, qp.qpB}}}),
        "Failed to set Initial QP");
}

void configureFrameQp(ConfigureCall& call, const C2VideoFrameQPTuning::output& qp, bool streaming) {
    // The enable flag has a say only while the input port streams. Before that, a value of 30 with
    // qpEnable 0 is still sent as enabled for I, P and B; during streaming the same parameter
    // sends all three as disabled.
    const bool enable = !streaming || qp.qpEnable != 0;
    KV2_LOGV(call.log, "Configuring Frame-QP: I[%u] P[%u] B[%u]", qp.value, qp.value, qp.value);
    call.blame(qp);
    call.check(call.driver.setQP({{{enable, qp.value}, {enable, qp.value}, {enable, qp.value}}}),
               "Failed to set Frame QP");
}

/// Initial and frame QPs write the same controls. Before the start the initial ones win, wherever they stand.
template <class Param>
void configureFixedQps(ConfigureCall& call, const Param&) {
    using InitialQp = C2VideoInitQPSetting::output;
    // The argument itself is not read; its type only decides which parameter triggers the handler.
    // Each call goes over the whole list, so a list with both kinds gives the same result
    // whichever comes first, at the price of writing the controls twice.
    const bool streaming = call.driver.isInputPortStreaming();
    if (!streaming && call.first<InitialQp>() != nullptr) {
        call.forEach<InitialQp>([&](const auto& qp) { configureInitialQp(call, qp); });
    } else {
        // Once the input streams, only frame QPs are applied: an initial QP that arrives alone
        // then finds nothing to do here. Of several frame QPs, the last one sent stands.
        call.forEach<C2VideoFrameQPTuning::output>([&](const auto& qp) { configureFrameQp(call, qp, streaming); });
    }
}

void configureChromaQpOffset(ConfigureCall& call, const C2VideoChromaQPOffsetSetting::output& offset) {
    constexpr int32_t kUnset = INT32_MAX;
    KV2_LOGD(call.log, "Configuring encoder chroma qp_offset: %d", offset.finalValue);
    // INT32_MAX means that no offset was chosen, so the driver keeps what it has. An offset of 0
    // is a real value and is sent.
    if (offset.finalValue == kUnset) return;
    call.check(call.driver.setChromaQpOffset(offset.finalValue), "Failed to set Chroma Qp Offset configs");
}

// The maximum only grows. After a frame rate of 30 and an operating rate of 120 it is 120, and a
// later 24 leaves it there. The conversion goes through saturate because a plain cast of a float
// outside the range of uint32_t is undefined.
void raiseMaxFrameRate(ConfigureCall& call, float rate) {
    call.config.update(
        [&](State& state) { state.mMaxFrameRate = std::max(state.mMaxFrameRate, saturate<uint32_t>(rate)); });
}

void configureFrameRate(ConfigureCall& call, const C2StreamFrameRateInfo::output& rate) {
    KV2_LOGD(call.log, "Configuring output framerate : %ld", saturate<long>(rate.value));
    if (KV2FileLogger* file = call.fileLog()) file->write("\tv4l2:config:Fps[output] %.2g", rate.value);
    call.check(call.driver.setFrameRate(rate.value), "Failed to set framerate");
    raiseMaxFrameRate(call, rate.value);
    // The driver gets the rate with its fraction, while the state holds whole frames. A decoder's
    // rate counts towards the maximum alone.
    if (call.isEncoder()) call.config.set(&State::mFrameRate, saturate<uint32_t>(rate.value));
}

void configureOperatingRate(ConfigureCall& call, const C2OperatingRateTuning& rate) {
    // A float can't hold 2147483647, so the constant is 2147483648. A host that puts INT32_MAX
    // into its float gets the same rounding, which is why the exact comparison below works.
    constexpr auto kAsFastAsPossible = static_cast<float>(INT32_MAX);
    KV2_LOGD(call.log, "Configuring operating rate : %g", rate.value);
    if (KV2FileLogger* file = call.fileLog()) file->write("\tv4l2:config:Operating-rate %.2g", rate.value);
    call.check(call.driver.setOperatingRate(rate.value), "Failed to set operating rate");
    // The marker is a wish and not a rate. Since the maximum never falls, letting it in once would
    // hide every real rate after it. The driver is told of it all the same.
    if (rate.value != kAsFastAsPossible) raiseMaxFrameRate(call, rate.value);
}

void configureDynamicFrameRate(ConfigureCall& call, const C2VideoDynamicFrameRateTuning::output& param) {
    // The rate arrives in fixed point, with kFixedPointOne standing for one frame per second: 30 *
    // kFixedPointOne gives 30.0. Converting before the division keeps the fraction. Unlike
    // configureFrameRate, this leaves the rates in the state untouched.
    const float rate = static_cast<float>(param.frameRate) / kFixedPointOne;
    KV2_LOGD(call.log, "Configuring dynamic output framerate : %f", rate);
    call.check(call.driver.setFrameRate(rate), "Failed to set framerate dynamically");
}

void configureRenderFrameRate(ConfigureCall& call, const C2VideoRenderFrameRateInfo::output& client) {
    float rate = KV2DisplayConfigClient().getMaxDisplayRefreshRate();
    // Written as a negation so that NaN is caught along with zero and negative rates.
    if (!(rate > 0)) {
        KV2_LOGW(call.log, "Invalid refreshrate from display, fall back to client set value");
        rate = client.value;
    } else if (client.value < rate) {
        KV2_LOGW(call.log, "Display refreshrate is higher than client/max value,using client/max value");
        rate = client.value;
    }
    KV2_LOGD(call.log, "Configuring decoder rendering framerate : %f", rate);
    call.driver.setRenderFrameRate(rate);
}

}  // namespace

ConfigureHandlers rateControlHandlers() {
    static constexpr ConfigureHandler kHandlers[] = {
        on<configureBitrate>(),
        onAny<configureLayersAlone>(),
        onAny<configureBitrateMode>(),
        onAny<configurePeakBitrate>(),
        onAny<configureBitrateBoost>(),
        on<configureVbvDelay>(),
        on<configureQuality>(),
        on<configureComplexity>(),
        onAny<configureContentAdaptiveCoding>(),
        on<configureQpRanges>(),
        onAny<configureFixedQps<C2VideoInitQPSetting::output>>(),
        onAny<configureFixedQps<C2VideoFrameQPTuning::output>>(),
        on<configureChromaQpOffset>(),
        on<configureFrameRate>(),
        onAny<configureOperatingRate>(),
        onAny<configureDynamicFrameRate>(),
        on<configureRenderFrameRate>(),
    };
    return kHandlers;
}

}  // namespace kv2
