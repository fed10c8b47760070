// The capability helpers of the standard Codec2 parameters.
#pragma once

#include "C2Config.h"
#include "CapsHelper.h"

namespace kv2::caps::standard {

// Stands ahead of the helper lines because the `kIdentity` of each helper takes the `kLog` that is
// in scope where the macro is expanded. It has to stay constexpr, since that identity is constexpr
// too.
inline constexpr Logger kLog{.tag = "StandardCaps", .module = kLogModuleCaps};

// The second argument fixes the types that `defaultValue`, `field` and `setter` take in this
// helper's `declare`, so a setter written for another parameter does not compile there, unless it
// takes a plain `C2Param`. `declare` still needs a definition of its own, or the program does not
// link.
KV2_CAPS_HELPER(KindHelper, C2ComponentKindSetting);
KV2_CAPS_HELPER(DomainHelper, C2ComponentDomainSetting);
KV2_CAPS_HELPER(SecureModeHelper, C2SecureModeTuning);
KV2_CAPS_HELPER(BlockPoolOutputHelper, C2PortBlockPoolsTuning::output);
// The port is part of the parameter's type and index: `KV2V4l2Caps::queryFormats` reads it from
// the index to pick the device queue whose formats it lists.
KV2_CAPS_HELPER(PixelFormatInputHelper, C2StreamPixelFormatInfo::input);
KV2_CAPS_HELPER(PixelFormatOutputHelper, C2StreamPixelFormatInfo::output);
KV2_CAPS_HELPER(BufferTypeInputHelper, C2StreamBufferTypeSetting::input);
KV2_CAPS_HELPER(BufferTypeOutputHelper, C2StreamBufferTypeSetting::output);
KV2_CAPS_HELPER(MediaTypeInputHelper, C2PortMediaTypeSetting::input);
KV2_CAPS_HELPER(MediaTypeOutputHelper, C2PortMediaTypeSetting::output);
// For this index the driver query gives two ranges, width before height, so code that reads them
// goes by position.
KV2_CAPS_HELPER(PictureSizeOutputHelper, C2StreamPictureSizeInfo::output);
KV2_CAPS_HELPER(PictureSizeInputHelper, C2StreamPictureSizeInfo::input);
KV2_CAPS_HELPER(MaxPictureSizeOutputHelper, C2StreamMaxPictureSizeTuning::output);
KV2_CAPS_HELPER(MaxBufferSizeInputHelper, C2StreamMaxBufferSizeInfo::input);
KV2_CAPS_HELPER(CropRectInputHelper, C2StreamCropRectInfo::input);
KV2_CAPS_HELPER(FrameRateOutputHelper, C2StreamFrameRateInfo::output);
KV2_CAPS_HELPER(OperatingRateHelper, C2OperatingRateTuning);
KV2_CAPS_HELPER(LowLatencyModeTuning, C2GlobalLowLatencyModeTuning);
KV2_CAPS_HELPER(RealTimePriorityHelper, C2RealTimePriorityTuning);
KV2_CAPS_HELPER(HdrStaticInfoOutputHelper, C2StreamHdrStaticInfo::output);
KV2_CAPS_HELPER(ProfileLevelInputHelper, C2StreamProfileLevelInfo::input);
KV2_CAPS_HELPER(ProfileLevelOutputHelper, C2StreamProfileLevelInfo::output);
KV2_CAPS_HELPER(ColorAspectsDefaultOutputHelper, C2StreamColorAspectsTuning::output);
KV2_CAPS_HELPER(ColorAspectsInputHelper, C2StreamColorAspectsInfo::input);
KV2_CAPS_HELPER(ColorAspectsOutputHelper, C2StreamColorAspectsInfo::output);
// Shares the driver's bitrate mode control with the vendor's `BitRateModeExtHelper`; the two
// differ in the mapper that translates the menu.
KV2_CAPS_HELPER(BitRateModeHelper, C2StreamBitrateModeTuning::output);
KV2_CAPS_HELPER(BitrateHelper, C2StreamBitrateInfo::output);
KV2_CAPS_HELPER(ComplexityTuningHelper, C2StreamComplexityTuning::output);
KV2_CAPS_HELPER(QualityTuningHelper, C2StreamQualityTuning::output);
KV2_CAPS_HELPER(SyncFrameRequestHelper, C2StreamRequestSyncFrameTuning::output);
KV2_CAPS_HELPER(SyncFrameIntervalHelper, C2StreamSyncFrameIntervalTuning::output);
KV2_CAPS_HELPER(GopHelper, C2StreamGopTuning::output);
KV2_CAPS_HELPER(PrependHeaderModeHelper, C2PrependHeaderModeSetting);
KV2_CAPS_HELPER(IntraRefreshHelper, C2StreamIntraRefreshTuning::output);
KV2_CAPS_HELPER(TemporalLayeringHelper, C2StreamTemporalLayeringTuning::output);
// Overrides `defineParam` as well as `declare`, because the setter can be chosen only once the
// dependencies are at hand, which is after `declare` has run.
KV2_CAPS_HELPER_WITH_OWN_DEFINE(ActualInputDelayHelper, C2PortActualDelayTuning::input);
KV2_CAPS_HELPER(ActualOutputDelayHelper, C2PortActualDelayTuning::output);
KV2_CAPS_HELPER(RequestedPipelineDelayTuningHelper, C2ActualPipelineDelayTuning);
KV2_CAPS_HELPER(StreamUsageHelper, C2StreamUsageTuning::input);
KV2_CAPS_HELPER(TileLayoutOutputHelper, C2StreamTileLayoutInfo::output);
KV2_CAPS_HELPER(HdrFormatOutputHelper, C2StreamHdrFormatInfo::output);
KV2_CAPS_HELPER(Hdr10PlusInfoOutputHelper, C2StreamHdr10PlusInfo::output);
KV2_CAPS_HELPER(HdrDynamicInfoOutputHelper, C2StreamHdrDynamicMetadataInfo::output);
KV2_CAPS_HELPER(AvgQPInfoHelper, C2StreamAverageQpInfo::output);
// The driver query gives six ranges here, minimum and maximum QP for I, P and B frames in turn,
// and fails for codecs other than H264 and HEVC.
KV2_CAPS_HELPER(QPRangeHelper, C2StreamPictureQuantizationTuning::output);
KV2_CAPS_HELPER(ApiFeaturesHelper, C2ApiFeaturesSetting);
KV2_CAPS_HELPER(PictureTypeInfoInfoHelper, C2StreamPictureTypeInfo::output);
KV2_CAPS_HELPER(SubscribedParamTuningHelper, C2SubscribedParamIndicesTuning);

}  // namespace kv2::caps::standard
