// Colour aspects, their conversion, and HDR information.
#include "ConfigureHandlers.h"
#include "KV2V4l2Codec.h"
#include "KV2V4l2Mappers.h"
#include "KV2VendorParams.h"

namespace kv2 {
namespace {

using namespace v4l2::ColorAspects;
using State = ConfigurationState;

/// Codec2 has one name for the curves of BT.601, BT.709 and BT.2020. The primaries tell which is meant, and also
/// stand in for a curve that is not given.
std::optional<Transfer> findTransfer(const C2ColorAspectsStruct& aspects) {
    // Three transfers are ambiguous or empty: TRANSFER_170M, unspecified and other. The rest go
    // straight to the map, and the result is empty if the map has no such key.
    if (aspects.transfer != C2Color::TRANSFER_170M && aspects.transfer != C2Color::TRANSFER_UNSPECIFIED &&
        aspects.transfer != C2Color::TRANSFER_OTHER) {
        return kV4l2ToC2ColorTransferMap.findKey(aspects.transfer);
    }
    // From here a value is certain. TRANSFER_170M with BT.2020 primaries gives BT_2020 and with
    // BT.709 primaries BT709_5, while other primaries, unspecified ones included, end at
    // BT601_6_625.
    if (aspects.primaries == C2Color::PRIMARIES_BT2020) return Transfer::BT_2020;
    return aspects.primaries == C2Color::PRIMARIES_BT709 ? Transfer::BT709_5 : Transfer::BT601_6_625;
}

/// Codec2 has one name for the two matrices of BT.601.
std::optional<Matrix> findMatrix(const C2ColorAspectsStruct& aspects) {
    if (aspects.matrix != C2Color::MATRIX_BT601) return kV4l2ToC2ColorMatrixMap.findKey(aspects.matrix);
    // The transfer decides between the two: BT.601 with TRANSFER_170M or TRANSFER_GAMMA28 becomes
    // the 625-line matrix, and with any other transfer the 525-line one.
    const bool has625Lines =
        aspects.transfer == C2Color::TRANSFER_170M || aspects.transfer == C2Color::TRANSFER_GAMMA28;
    return has625Lines ? Matrix::BT601_6_625 : Matrix::BT601_6_525;
}

// Applies to an encoder's input port only; a decoder's request is dropped without a failure. Once
// that port streams, repeating the recorded aspects succeeds and a change is refused.
void configureColorAspects(ConfigureCall& call, const C2StreamColorAspectsInfo::input& aspects) {
    if (!call.isEncoder()) return;
    if (call.driver.isInputPortStreaming()) {
        // The streaming port keeps its format, and with it the aspects that the input runs with.
        if (C2ColorAspectsStruct(aspects) == call.config.get(&State::mInitialInputColorAspects)) return;
        call.fail("can't set color aspects after codec start");
        return;
    }

    // These values reach the driver for each aspect that has no V4L2 counterpart, because the
    // mapping leaves such an output untouched and reports no status.
    Primaries primaries = Primaries::DEFAULT;
    Transfer transfer = Transfer::DEFAULT;
    Matrix matrix = Matrix::DEFAULT;
    Range range = Range::LIMITED;
    call.mapColorAspectsToV4L2(aspects, &primaries, &transfer, &matrix, &range);
    KV2_LOGD(call.log, "Configuring Color Aspects: {%s %s %s %s}", Str(primaries).c_str(), Str(matrix).c_str(),
             Str(transfer).c_str(), Str(range).c_str());
    call.check(call.driver.setColorSpace(v4l2::PortType::IN, primaries, matrix, transfer, range),
               "Failed to set Color Aspects");
    // Kept as the client gave them, not as mapped, since the comparison made while the port
    // streams is with the client's values.
    call.config.set(&State::mInitialInputColorAspects, aspects);
    call.pendingUpdates.put(C2StreamColorAspectsInfo::input::Make(aspects));
}

void configureLinearPixelFormat(ConfigureCall& call, const C2VideoLinearPixelFormatSetting::output& format) {
    KV2_LOGD(call.log, "Configuring LinearPixelFormat %d", format.value);
    call.config.set(&State::mLinearPixelFormat, format.value);
}

// This and the next two handlers change nothing. Their rows let the dispatcher find the key, so
// that the parameter is not logged as unknown.
void noteHdrStaticInfo(ConfigureCall& call, const C2StreamHdrStaticInfo::input&) {
    KV2_LOGD(call.log, "Recieved HDR Static Infos and set via input metadata.");
}

void noteHdr10PlusInfo(ConfigureCall& call, const C2StreamHdr10PlusInfo::input&) {
    KV2_LOGD(call.log, "Recieved HDR10Plus Infos and set via input metadata.");
}

void noteHdrDynamicInfo(ConfigureCall& call, const C2StreamHdrDynamicMetadataInfo::input&) {
    KV2_LOGD(call.log, "Recieved HDRDynamic Infos and set via input metadata.");
}

bool converts(CSCMode mode, v4l2::PixFmtV4L2 input) {
    using enum v4l2::PixFmtV4L2;
    switch (mode) {
        case CSC_ENABLE_ALL: return true;
        case CSC_ENABLE_8BIT: return input == NV21 || input == NV12_KORIN || input == NV12_PKCM;
        case CSC_ENABLE_10BIT: return input == P010_KORIN || input == TP10_PKCM;
        // The caller casts the client's number to the enum unchecked, so a value without a case
        // here counts as off.
        default: return false;
    }
}

}  // namespace

// Colour aspects alone use on(), which passes over the output port's aspects silently; the other
// rows take every kind and port. The table is static because the returned span only refers to it.
ConfigureHandlers colorHandlers() {
    static constexpr ConfigureHandler kHandlers[] = {
        on<configureColorAspects>(), onAny<configureLinearPixelFormat>(), onAny<noteHdrStaticInfo>(),
        onAny<noteHdr10PlusInfo>(),  onAny<noteHdrDynamicInfo>(),
    };
    return kHandlers;
}

void configureColorSpaceConversion(ConfigureCall& call) {
    const auto* conversion = call.firstOfKey<C2VideoColorSpaceConversionTuning::input>();
    if (conversion == nullptr) return;

    // The driver's format, not the client's, as the format pass of this call or an earlier one
    // left it.
    const v4l2::PixFmtV4L2 input{call.config.get(&State::mDriverPixelFormat)};
    const bool enable = converts(static_cast<CSCMode>(conversion->enable), input);
    KV2_LOGI(call.log, "Configuring ColorSpaceConversion : %s", enable ? "enabled" : "disabled");
    call.blame(*conversion);
    // A change that the device did not take leaves the conversion as it was, for instance on while the output streams.
    const KV2Status status = call.driver.setCSC(enable);
    call.check(status, "Failed to set CSC");
    // renewColorSpaceConversion reads this flag to decide whether to set the conversion again
    // after the input format is written, so it must match what the device runs with.
    if (status == KV2_OK) call.config.set(&State::mCSCEnabled, enable);
}

// Each aspect is resolved on its own, so one without a counterpart is logged and does not hold up
// the others. Callers must fill the outputs beforehand and pass no null pointers.
void KV2V4l2Codec::mapColorAspectsToV4L2(const C2ColorAspectsStruct& aspects, Primaries* primaries, Transfer* transfer,
                                         Matrix* matrix, Range* range) const {
    const auto assign = [this](auto* out, auto found, const char* aspect) {
        if (found) {
            *out = *found;
        } else {
            KV2_LOGE(mLog, "Could not find v4l2 equivalent color %s", aspect);
        }
    };
    assign(primaries, kV4l2ToC2ColorPrimariesMap.findKey(aspects.primaries), "primaries");
    assign(transfer, findTransfer(aspects), "transfer");
    assign(matrix, findMatrix(aspects), "matrix");
    assign(range, kV4l2ToC2ColorRangeMap.findKey(aspects.range), "range");
}

}  // namespace kv2
