// Colour aspects and high dynamic range.
#include <array>

#include "CapsCommon.h"

namespace kv2::caps {

using Compat = KV2Config_compat;
using HdrFormat = C2StreamHdrFormatInfo::output;

// Offers the colour aspects and the static and dynamic HDR metadata of a component's two ports.
// Which helpers apply depends on whether it encodes or decodes and on its codec; the colour
// aspects are offered to every component. Values pass through unchanged, except that an encoder's
// HDR format is checked against its profile. Both dynamic-info helpers start from this default and
// share one range of metadata types.
constexpr C2HdrDynamicMetadataStruct kHdr10PlusMetadata{Compat::HDR_DYNAMIC_METADATA_TYPE_SMPTE_2094_40};

static C2FieldSupportedValues dynamicMetadataTypes() {
    // The two types are the ends of a range, not a list of two, so their numeric order matters.
    return range(Compat::HDR_DYNAMIC_METADATA_TYPE_SMPTE_2094_10, Compat::HDR_DYNAMIC_METADATA_TYPE_SMPTE_2094_40);
}

namespace standard {

// The aspects not named here keep the defaults of the struct.
constexpr C2ColorAspectsStruct kPortAspects{.transfer = C2Color::TRANSFER_OTHER, .matrix = C2Color::MATRIX_OTHER};

static C2FieldSupportedValues aspectValues() {
    // The bounds come from the enumeration of the range aspect, but callers pass them to
    // supports() for the whole parameter, so primaries, transfer and matrix get the same span.
    return range(C2Color::RANGE_UNSPECIFIED, C2Color::RANGE_OTHER);
}

constexpr auto ColorAspectsDefaultOutputSetter = acceptAnyValue;

void ColorAspectsDefaultOutputHelper::declare(const Component&) {
    offer("default.color").supports(aspectValues()).setter(ColorAspectsDefaultOutputSetter);
}

constexpr auto ColorAspectsInputSetter = acceptAnyValue;

void ColorAspectsInputHelper::declare(const Component& component) {
    // A decoder reads the coded stream at its input and an encoder reads raw pictures, so the name
    // follows the component's direction. The output helper makes the opposite choice, which gives
    // a decoder coded.vui.color here and raw.color there.
    offer(component.isDecoder() ? "coded.vui.color" : "raw.color")
        .defaultValue(kPortAspects)
        .supports(aspectValues())
        .setter(ColorAspectsInputSetter);
}

constexpr auto ColorAspectsOutputSetter = acceptAnyValue;

void ColorAspectsOutputHelper::declare(const Component& component) {
    offer(component.isEncoder() ? "coded.vui.color" : "raw.color")
        .defaultValue(kPortAspects)
        .supports(aspectValues())
        .setter(ColorAspectsOutputSetter);
}

constexpr auto HdrStaticInfoOutputSetter = acceptAnyValue;

void HdrStaticInfoOutputHelper::declare(const Component& component) {
    if (!component.isDecoder()) return;
    // Chromaticity coordinates are fractions between 0 and 1, so the last argument, the step, is 0
    // rather than 1, which would leave only the two ends.
    const auto chromaticity = range(0, 1, 0);
    const auto luminance = range(0, 1000, 0);

    offer("raw.hdr-static-info").nests<C2ColorXyStruct, C2MasteringDisplayColorVolumeStruct>();
    // Bound by reference, and walked by pointer below, so that field() is handed the members of
    // the default value itself and not those of a copy. The loop covers eight coordinates, x and y
    // for three primaries and the white point.
    const auto& display = mDefaultValue->mastering;
    for (const C2ColorXyStruct* color : {&display.red, &display.green, &display.blue, &display.white}) {
        field(color->x, chromaticity).field(color->y, chromaticity);
    }
    field(display.maxLuminance, luminance)
        .field(display.minLuminance, luminance)
        .field(&Param::maxCll, luminance)
        .field(&Param::maxFall, luminance)
        .setter(HdrStaticInfoOutputSetter);
}

static C2R HdrModeSetter(bool, C2P<HdrFormat>& me, const C2P<BaseProfileLevel>& base) {
    const bool isHdr = me->value == Compat::HLG || me->value == Compat::HDR10 || me->value == Compat::HDR10_PLUS;
    // Only Main 10 itself lets an HDR format stand. HDR10 with the Main profile becomes SDR and
    // the call still succeeds; UNKNOWN and SDR pass under any profile.
    if (isHdr && base->profile != C2Config::PROFILE_HEVC_MAIN_10) {
        KV2_LOGW(kLog, "%s: Forcing HDR mode to SDR as profile is incompatible", __func__);
        me->value = Compat::SDR;
    }
    return C2_OK;
}

void HdrFormatOutputHelper::declare(const Component& component) {
    // Logged ahead of the test, so the line also appears for components that are not offered the
    // parameter.
    KV2_LOGV(kLog, "HdrFormatOutputHelper %u %s", uint32_t{Param::kIndex}, component.name.c_str());
    if (!component.isEncoder() || !component.isHevc()) return;
    offer("coded.hdr-format")
        .supports(oneOf({Compat::UNKNOWN, Compat::SDR, Compat::HLG, Compat::HDR10, Compat::HDR10_PLUS}))
        .hostFlags(kSendDefault)
        .setter(HdrModeSetter);
}

constexpr auto Hdr10PlusInfoOutputSetter = acceptAnyValue;

void Hdr10PlusInfoOutputHelper::declare(const Component& component) {
    if (!component.isDecoder() || component.isAvc()) return;
    offer("output.hdr10-plus-info").supports(any()).hostFlags(kDynamic).setter(Hdr10PlusInfoOutputSetter);
}

constexpr auto HdrDynamicInfoOutputSetter = acceptAnyValue;

void HdrDynamicInfoOutputHelper::declare(const Component& component) {
    // Direction is not tested, so Dolby Vision encoders and decoders alike get this one; its input
    // counterpart is for encoders alone.
    if (!component.isDolbyVision()) return;
    offer("output.hdr-dynamic-info")
        .defaultValue(kHdr10PlusMetadata)
        .field(&Param::type, dynamicMetadataTypes())
        .elements(any())
        .hostFlags(kDynamic)
        .setter(HdrDynamicInfoOutputSetter);
}

}  // namespace standard

namespace vendor {

constexpr auto HdrStaticInfoInputSetter = acceptAnyValue;

void HdrStaticInfoInputHelper::declare(const Component& component) {
    // The decoder's output parameter bears the same name, raw.hdr-static-info. The tests for
    // encoder here and decoder there keep the two apart.
    if (!component.isEncoder()) return;
    offer("raw.hdr-static-info", kPersistent | kHidden)
        .nests<C2ColorXyStruct, C2MasteringDisplayColorVolumeStruct>()
        .supports(any())
        .setter(HdrStaticInfoInputSetter);
}

constexpr auto Hdr10PlusInfoInputSetter = acceptAnyValue;

void Hdr10PlusInfoInputHelper::declare(const Component& component) {
    // VP9 has no place for it in the bitstream, so there it comes from the container.
    const bool takesIt =
        component.isDecoder() ? component.codes(kMediaTypeVp9) : component.isHevc() || component.isHeic();
    // An HEVC decoder, for example, stops here and has only the output parameter, whereas an HEVC
    // encoder goes on.
    if (!takesIt) return;
    // The payload has a variable length; the default gives it a single byte.
    offer("input.hdr10-plus-info", kPersistent | kHidden)
        .defaultElements(std::array<uint8_t, 1>{})
        .supports(any())
        .hostFlags(kDynamic)
        .setter(Hdr10PlusInfoInputSetter);
}

constexpr auto HdrDynamicInfoInputSetter = acceptAnyValue;

void HdrDynamicInfoInputHelper::declare(const Component& component) {
    if (!component.isEncoder() || !component.isDolbyVision()) return;
    offer("input.hdr-dynamic-info", kPersistent | kHidden)
        .defaultValue(kHdr10PlusMetadata)
        .field(&Param::type, dynamicMetadataTypes())
        .elements(any())
        .hostFlags(kDynamic)
        .setter(HdrDynamicInfoInputSetter);
}

}  // namespace vendor

}  // namespace kv2::caps
