// Information that travels with single frames. Setting one of these asks the component for it.
#include <array>

#include "CapsCommon.h"

namespace kv2::caps {

namespace standard {

constexpr auto AvgQPInfoSetter = acceptAnyValue;

void AvgQPInfoHelper::declare(const Component& component) {
    if (!component.isAvcOrHevcEncoder()) return;
    const int32_t lowest = component.isAvc() ? 0 : kLowestTenBitQp;
    offer("coded.average-qp").supports(range(lowest, kHighestQp)).setter(AvgQPInfoSetter);
}

constexpr auto PictureTypeInfoInfoSetter = acceptAnyValue;

void PictureTypeInfoInfoHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("coded.picture-type")
        .supports(oneOf({C2Config::I_FRAME, C2Config::P_FRAME, C2Config::B_FRAME, C2Config::SYNC_FRAME}))
        .setter(PictureTypeInfoInfoSetter);
}

}  // namespace standard

namespace vendor {

constexpr auto ConcealedMBInfoSetter = acceptAnyValue;

void ConcealedMBInfoHelper::declare(const Component& component) {
    if (!component.isPlainDecoder()) return;
    offer("crv-ext-dec-info-mbi").supports(any()).setter(ConcealedMBInfoSetter);
}

constexpr auto MISRInfoSetter = acceptAnyValue;

void MISRInfoHelper::declare(const Component& component) {
    if (!component.isPlainDecoder()) return;
    offer("crv-ext-dec-info-misr").defaultElements(std::array<uint8_t, 1>{}).supports(any()).setter(MISRInfoSetter);
}

constexpr auto CropInfoSetter = acceptAnyValue;

void CropInfoHelper::declare(const Component& component) {
    if (!component.isPlainDecoder()) return;
    offer("crv-ext-dec-info-crop").supports(any()).setter(CropInfoSetter);
}

constexpr auto FrameRateInfoSetter = acceptAnyValue;

void FrameRateInfoHelper::declare(const Component& component) {
    if (!component.isDecoder()) return;
    offer("crv-ext-dec-frame-rate").supports(any()).setter(FrameRateInfoSetter);
}

constexpr auto FrameQPInfoSetter = acceptAnyValue;

void FrameQPInfoHelper::declare(const Component& component) {
    if (!component.isPlainDecoder()) return;
    offer("crv-ext-dec-frame-qp")
        .field(&Param::frameQp, range(0, 100))
        .field(&Param::qpSum, any())
        .field(&Param::skipQpSum, any())
        .field(&Param::skipNumBlocks, any())
        .field(&Param::totalNumBlocks, any())
        .setter(FrameQPInfoSetter);
}

constexpr auto InterlaceInfoInputSetter = acceptAnyValue;

void InterlaceInfoInputHelper::declare(const Component&) {
    offer("crv-ext-enc-info-interlace")
        .field(&Param::format, any())
        .field(&Param::colorFormat, any())
        .setter(InterlaceInfoInputSetter);
}

constexpr auto InterlaceInfoOutputSetter = acceptAnyValue;

void InterlaceInfoOutputHelper::declare(const Component& component) {
    if (!component.isPlainDecoder()) return;
    offer("crv-ext-dec-info-interlace")
        .field(&Param::format, any())
        .field(&Param::colorFormat, any())
        .setter(InterlaceInfoOutputSetter);
}

constexpr auto LTRInfoSetter = acceptAnyValue;

void LTRInfoHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("crv-ext-enc-info-ltr").supports(any()).setter(LTRInfoSetter);
}

constexpr auto DTSInfoSetter = acceptAnyValue;

void DTSInfoHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("crv-ext-enc-info-dts").supports(any()).setter(DTSInfoSetter);
}

constexpr auto NPXMetadataInfoSetter = acceptAnyValue;

void NPXMetadataInfoHelper::declare(const Component& component) {
    if (!component.isEncoder() || component.isHeic()) return;
    offer("crv-ext-enc-info-metadata-npx", kPersistent | kHidden).supports(any()).setter(NPXMetadataInfoSetter);
}

constexpr auto PKCMStatsInfoSetter = acceptAnyValue;

void PKCMStatsInfoHelper::declare(const Component& component) {
    if (!component.isEncoder()) return;
    offer("crv-ext-enc-info-pkcm_stats", kPersistent | kHidden)
        .nests<C2VideoPKCMStatsFieldStruct>()
        .field(&Param::version, oneOf({PKCM_UNUSED, PKCM_1_0, PKCM_2_0, PKCM_3_0, PKCM_4_0, PKCM_MAX_VERSION}))
        .field(&Param::bDataValid, offOrOn())
        .field(&Param::pkcmStats, any())
        .setter(PKCMStatsInfoSetter);
}

constexpr auto VideoTranscoderStatsInfoSetter = acceptAnyValue;

void VideoTranscoderStatsInfoHelper::declare(const Component&) {
    offer("crv-ext-transcode-info-stats").supports(any()).setter(VideoTranscoderStatsInfoSetter);
}

}  // namespace vendor

}  // namespace kv2::caps
