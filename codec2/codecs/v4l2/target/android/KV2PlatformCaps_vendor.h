// The capability helpers of the vendor's parameters.
#pragma once

#include "C2Config.h"
#include "CapsHelper.h"
#include "KV2VendorParams.h"

namespace kv2::caps::vendor {

// Has the same name as the loggers of the other families but a tag of its own, so a helper line
// that moves to another namespace logs under the tag of that namespace.
inline constexpr Logger kLog{.tag = "VendorCaps", .module = kLogModuleCaps};

KV2_CAPS_HELPER(PictureOrderOutputHelper, C2VideoPictureOrderTuning::output);
// Asks the same V4L2 control as the standard bitrate mode but translates it with
// `KV2ExtRCModeMapper`, so a mode that should appear in both parameters needs a row in both
// mappers.
KV2_CAPS_HELPER(BitRateModeExtHelper, C2VideoBitRateModeExtTuning::output);
KV2_CAPS_HELPER(RotationInputHelper, C2VideoRotationTuning::input);
KV2_CAPS_HELPER(ColorSpaceConversionHelper, C2VideoColorSpaceConversionTuning::input);
KV2_CAPS_HELPER(PFrameCountHelper, C2VideoPFrameCountTuning::output);
// The limits in bytes and in macroblocks are separate parameters with a control each, so the range
// of one tells nothing about the other.
KV2_CAPS_HELPER(SliceSizeByteModeHelper, C2VideoSliceSizeByteModeTuning::output);
KV2_CAPS_HELPER(SliceSizeMBModeHelper, C2VideoSliceSizeMBModeTuning::output);
KV2_CAPS_HELPER(AVTimerTimestampsHelper, C2VideoAVTimerInfo::input);
KV2_CAPS_HELPER(DeblockFilterHelper, C2VideoDeblockFilterTuning::output);
KV2_CAPS_HELPER(BlurInfoHelper, C2VideoBlurTuning::input);
KV2_CAPS_HELPER(MirrorRequestHelper, C2VideoMirrorTuning::input);
KV2_CAPS_HELPER(BaseLayerRequestHelper, C2VideoBaseLayerTuning::output);
KV2_CAPS_HELPER(VBVDelayHelper, C2VideoVBVDelayTuning::input);
KV2_CAPS_HELPER(LTRCountHelper, C2VideoLTRCountSetting::input);
// The V4L2 control behind this parameter takes a bit mask of long-term frames, while the one
// behind `MarkLTRRequestHelper` takes a single index: frame 2 is 0x4 in the first and 2 in the
// second.
KV2_CAPS_HELPER(UseLTRRequestHelper, C2VideoLTRUseTuning::input);
KV2_CAPS_HELPER(MarkLTRRequestHelper, C2VideoLTRMarkTuning::input);
// The driver query answers this index with the device's frame sizes, just as it does for the
// picture size: a width range, then a height range.
KV2_CAPS_HELPER(DownScalarSettingHelper, C2VideoDownScalarSetting::output);
KV2_CAPS_HELPER(LowLatencySettingHelper, C2VideoLowLatencySetting::input);
KV2_CAPS_HELPER(ROIRegionInfoHelper, C2VideoROIRegionInfo::input);
KV2_CAPS_HELPER(ROIMbmapInfoHelper, C2VideoROIMbmapInfo::input);
// The output side of this structure belongs to the standard family. The two ports have different
// indices, so the helpers describe two parameters and do not clash.
KV2_CAPS_HELPER(Hdr10PlusInfoInputHelper, C2StreamHdr10PlusInfo::input);
KV2_CAPS_HELPER(HdrDynamicInfoInputHelper, C2StreamHdrDynamicMetadataInfo::input);
KV2_CAPS_HELPER(HdrStaticInfoInputHelper, C2StreamHdrStaticInfo::input);
KV2_CAPS_HELPER(ConcealedMBInfoHelper, C2VideoConcealedMBInfo::output);
KV2_CAPS_HELPER(LTRInfoHelper, C2VideoLTRInfo::output);
KV2_CAPS_HELPER(DTSInfoHelper, C2VideoDTSInfo::output);
KV2_CAPS_HELPER(MISRInfoHelper, C2VideoMISRInfo::output);
KV2_CAPS_HELPER(CropInfoHelper, C2VideoCropInfo::output);
KV2_CAPS_HELPER(EntropyModeHelper, C2VideoEntropyModeSetting::output);
KV2_CAPS_HELPER(SuperFrameHelper, C2VideoSuperFrameInfo::input);
KV2_CAPS_HELPER(NPXMetadataInfoHelper, C2VideoNPXMetadataInfo::input);
KV2_CAPS_HELPER(PKCMStatsInfoHelper, C2VideoPKCMStatsInfo::input);
KV2_CAPS_HELPER(InterlaceInfoInputHelper, C2VideoInterlaceInfo::input);
KV2_CAPS_HELPER(InterlaceInfoOutputHelper, C2VideoInterlaceInfo::output);
KV2_CAPS_HELPER(NativeRecordingHelper, C2VideoNativeRecordingSetting::input);
KV2_CAPS_HELPER(InitQPHelper, C2VideoInitQPSetting::output);
KV2_CAPS_HELPER(RenderFrameRateOutputHelper, C2VideoRenderFrameRateInfo::output);
KV2_CAPS_HELPER(VideoRefreshRateOutputHelper, C2VideoRefreshRateInfo::output);
KV2_CAPS_HELPER(ThumbnailModeHelper, C2VideoThumbnailModeSetting::input);
KV2_CAPS_HELPER(FrameRateInfoHelper, C2VideoFrameRateInfo::output);
KV2_CAPS_HELPER(FrameQPInfoHelper, C2VideoFrameQPInfo::output);
// Picks its setter in its own `defineParam`, from the dependencies passed to it, so a change to
// what the setter reads has to be made there as well as in `declare`.
KV2_CAPS_HELPER_WITH_OWN_DEFINE(LinearPixelFormatHelper, C2VideoLinearPixelFormatSetting::output);
// A QP offset can be negative, whereas the driver's ranges travel as `uint32_t`. The limits have
// to be turned back into `int32_t` before they are compared.
KV2_CAPS_HELPER(ChromaQPOffsetHelper, C2VideoChromaQPOffsetSetting::output);
KV2_CAPS_HELPER(DynamicFrameRateHelper, C2VideoDynamicFrameRateTuning::output);
// Missing from the table of range controls, because its control depends on the codec as well as on
// the index; `rangeControlOf` handles it apart.
KV2_CAPS_HELPER(FrameQPHelper, C2VideoFrameQPTuning::output);
KV2_CAPS_HELPER(VTDriverVersionCapsInfoHelper, C2VideoVTDriverVersionCapsInfo::output);
KV2_CAPS_HELPER(LTRMaxCountCapsInfoHelper, C2VideoLTRMaxCountCapsInfo::output);
KV2_CAPS_HELPER(PreprocMaxDownScaleFactorCapsInfoHelper, C2VideoMaxDownScaleFactorCapsInfo::output);
KV2_CAPS_HELPER(PreprocRotationCapsInfoHelper, C2VideoRotationCapsInfo::output);
KV2_CAPS_HELPER(CACHelper, C2VideoContentAdaptiveCodingTuning::output);
KV2_CAPS_HELPER(BitrateBoostHelper, C2VideoBitrateBoostTuning::output);
KV2_CAPS_HELPER(MaxTemporalLayersCapsInfoHelper, C2VideoMaxTemporalLayersCapsInfo::output);
KV2_CAPS_HELPER(VTDriverVersionDecCapsInfoHelper, C2VideoVTDriverVersionDecCapsInfo::output);
KV2_CAPS_HELPER(EncLinearColorFormatHelper, C2VideoEncLinearColorFormatSetting::input);
KV2_CAPS_HELPER(ForceNonPKCMFormatHelper, C2VideoForceNonPKCMSetting::output);
KV2_CAPS_HELPER(DecHeifModeHelper, C2VideoHeifModeSetting::input);
KV2_CAPS_HELPER(BFramePreconditionsHelper, C2VideoBFramePreconditionsSetting::output);
KV2_CAPS_HELPER(SingleNonRefBPreconditionsHelper, C2VideoSingleNonRefBPreconditionsSetting::output);
KV2_CAPS_HELPER(HierBPreconditionsHelper, C2VideoHierBPreconditionsSetting::output);
KV2_CAPS_HELPER(TimeStampReorderingHelper, C2VideoTimestampReorderSetting::output);
KV2_CAPS_HELPER(DropCorruptFrameHelper, C2VideoDropCorruptFrameSetting::output);
KV2_CAPS_HELPER(NalLengthBitStreamHelper, C2VideoNalLengthTuning::output);
KV2_CAPS_HELPER(PeakBitrateHelper, C2VideoPeakBitrateTuning::output);
KV2_CAPS_HELPER(TemporalLayerBitrateHelper, C2VideoTemporalLayerBitrateTuning::output);
// Answered from a menu, not a range: the driver query lists the types that the device accepts and
// that `KV2IRTypeMapper` can translate.
KV2_CAPS_HELPER(IntraRefreshTypeHelper, C2VideoIntraRefreshTypeSetting::output);
KV2_CAPS_HELPER(VideoOutputSwFenceEnableHelper, C2VideoOutputSwFenceEnableInfo::output);
KV2_CAPS_HELPER(AccessUnitDelimiterHelper, C2VideoAccessUnitDelimiterTuning::output);
KV2_CAPS_HELPER(CriticalSessionPriorityHelper, C2VideoCriticalPrioritySetting);
KV2_CAPS_HELPER(ReserveDurationHelper, C2VideoReserveDurationSetting);
KV2_CAPS_HELPER(VideoTranscoderStatsInfoHelper, C2VideoTranscoderStatsInfo::input);
KV2_CAPS_HELPER(VuiTimingInfoHelper, C2VideoVuiTimingInfoSetting::output);
// Has no port, so its row in the table of range controls is keyed by the bare `kIndex`, where its
// neighbours use that of `::input` or `::output`.
KV2_CAPS_HELPER(SliceModeDecodeSettingHelper, C2VideoSliceModeDecodeSetting);
KV2_CAPS_HELPER(CpuAffinitySetHelper, C2VideoCpuAffinitySetting::input);
// The switch and the line count after it are separate parameters, each with its own control and
// range in the driver.
KV2_CAPS_HELPER(EarlyNotifyHelper, C2VideoEarlyNotifySetting::input);
KV2_CAPS_HELPER(EarlyNotifyLineCountHelper, C2VideoEarlyNotifyLineCountInfo::input);
KV2_CAPS_HELPER(EndOfPictureSettingHelper, C2VideoEndOfPictureTuning::input);

}  // namespace kv2::caps::vendor
