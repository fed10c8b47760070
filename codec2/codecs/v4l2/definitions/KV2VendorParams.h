// The vendor parameters. A stream or port parameter is used as `Name::input` or `Name::output`.
#pragma once

#include "C2Config.h"
#include "C2Param.h"
#include "KV2VendorEnums.h"
#include "KV2VendorStructs.h"

namespace kv2 {

template <class Struct, uint32_t kKey>
using StreamTuning = C2StreamParam<C2Param::Kind::Tuning, Struct, kKey>;
template <class Struct, uint32_t kKey>
using StreamSetting = C2StreamParam<C2Param::Kind::Setting, Struct, kKey>;
template <class Struct, uint32_t kKey>
using StreamInfo = C2StreamParam<C2Param::Kind::Info, Struct, kKey>;
template <class Struct, uint32_t kKey>
using PortSetting = C2PortParam<C2Param::Kind::Setting, Struct, kKey>;
template <class Struct, uint32_t kKey>
using GlobalSetting = C2GlobalParam<C2Param::Kind::Setting, Struct, kKey>;

// Rate control
using C2VideoBitRateModeExtTuning = StreamTuning<C2Int32Value, 0x8007>;  ///< a KVBitRateMode
using C2VideoPeakBitrateTuning = StreamTuning<C2Int32Value, 0xC040>;
using C2VideoTemporalLayerBitrateTuning = StreamTuning<C2TemporalLayerBitrateStruct, 0xC041>;
using C2VideoBitrateBoostTuning = StreamTuning<C2Int32Value, 0xC031>;
using C2VideoContentAdaptiveCodingTuning = StreamTuning<C2VideoContentAdaptiveCodingStruct, 0xC02E>;
using C2VideoVBVDelayTuning = StreamTuning<C2VBVDelayStruct, 0xC01C>;
using C2VideoDynamicFrameRateTuning = StreamTuning<C2DynamicFrameRateStruct, 0xC029>;
using C2VideoInitQPSetting = StreamSetting<C2VideoInitQPStruct, 0x800D>;
using C2VideoFrameQPTuning = StreamTuning<C2VideoFrameQPStruct, 0x800C>;
using C2VideoChromaQPOffsetSetting = StreamSetting<C2VideoChromaQPOffsetStruct, 0xC00A>;

// Coding structure
using C2VideoPFrameCountTuning = StreamTuning<C2Uint32Value, 0xC000>;
using C2VideoBFramePreconditionsSetting = StreamSetting<C2BoolValue, 0xC034>;
using C2VideoSingleNonRefBPreconditionsSetting = StreamSetting<C2BoolValue, 0xC035>;
using C2VideoHierBPreconditionsSetting = StreamSetting<C2BoolValue, 0xC036>;
using C2VideoBaseLayerTuning = StreamTuning<C2VideoBaseLayerStruct, 0xC01B>;
using C2VideoLTRCountSetting = StreamSetting<C2VideoLTRCountStruct, 0x8008>;
using C2VideoLTRUseTuning = StreamTuning<C2VideoLTRUseTypeStruct, 0x800E>;
using C2VideoLTRMarkTuning = StreamTuning<C2VideoLTRMarkTypeStruct, 0x800F>;
using C2VideoIntraRefreshTypeSetting = StreamSetting<C2SimpleValueStruct<IntraRefreshMode>, 0xC043>;
using C2VideoSliceSizeByteModeTuning = StreamTuning<C2VideoSliceSizeByteModeStruct, 0x8009>;
using C2VideoSliceSizeMBModeTuning = StreamTuning<C2VideoSliceSizeMBModeStruct, 0x800A>;
using C2VideoDeblockFilterTuning = StreamTuning<C2Int32Value, 0xC015>;  ///< a KVDeblockFilter
using C2VideoEntropyModeSetting = StreamSetting<C2SimpleValueStruct<EntropyMode>, 0xC025>;
using C2VideoNalLengthTuning = StreamTuning<C2NalLengthBitStreamStruct, 0xC03A>;
using C2VideoAccessUnitDelimiterTuning = StreamTuning<C2BoolValue, 0xC048>;
using C2VideoVuiTimingInfoSetting = StreamSetting<C2BoolValue, 0xC04F>;

// What an encoder does to its input
using C2VideoRotationTuning = StreamTuning<C2VideoRotationStruct, 0xC00B>;
using C2VideoMirrorTuning = StreamTuning<C2VideoMirrorTypeStruct, 0xC01A>;
using C2VideoBlurTuning = StreamTuning<C2VideoBlurInfoStruct, 0xC019>;
using C2VideoColorSpaceConversionTuning = StreamTuning<C2VideoColorSpaceConversionStruct, 0xC010>;
using C2VideoDownScalarSetting = StreamSetting<C2VideoDownScalarStruct, 0xC01D>;
using C2VideoEncLinearColorFormatSetting = StreamSetting<C2Int32Value, 0xC032>;
using C2VideoNativeRecordingSetting = StreamSetting<C2BoolValue, 0xC026>;
using C2VideoSuperFrameInfo = StreamInfo<C2Uint32Value, 0xC022>;  ///< frames per input
using C2VideoAVTimerInfo = StreamInfo<C2VideoTimerEnableStruct, 0xC00F>;

// Regions of interest and statistics for an encoder
using C2VideoROIRegionInfo = StreamInfo<C2VideoROIRegionInfoStruct, 0x800B>;
using C2VideoROIMbmapInfo = StreamInfo<C2VideoROIMbmapInfoStruct, 0x8010>;
using C2VideoROIMapInfo = StreamInfo<C2VideoROIMapInfoStruct, 0xC01F>;
using C2VideoSaliencyROIMapInfo = StreamInfo<C2VideoSaliencyROIMapInfoStruct, 0xC020>;
using C2VideoSaliencyROIEnableSetting = StreamSetting<C2BoolValue, 0xC021>;
using C2VideoNPXMetadataInfo = StreamInfo<C2NPXMetadataInfoStruct, 0xC023>;
using C2VideoNPXStatsEnableSetting = StreamSetting<C2BoolValue, 0xC047>;
using C2VideoPKCMStatsInfo = StreamInfo<C2VideoPKCMStatsStruct, 0xC018>;
using C2VideoTranscoderStatsInfo = StreamInfo<C2TranscoderStatsInfoStruct, 0xC04E>;

// Decoding
using C2VideoPictureOrderTuning = StreamTuning<C2VideoPictureOrderEnableStruct, 0xC00C>;
using C2VideoThumbnailModeSetting = StreamSetting<C2BoolValue, 0x8006>;
using C2VideoHeifModeSetting = StreamSetting<C2BoolValue, 0xC033>;
using C2VideoForceNonPKCMSetting = StreamSetting<C2Uint32Value, 0x8004>;
using C2VideoLinearPixelFormatSetting = StreamSetting<C2Uint32Value, 0xC028>;  ///< a KV2ForceLinearPixelFormat
using C2VideoTimestampReorderSetting = StreamSetting<C2BoolValue, 0xC037>;
using C2VideoDropCorruptFrameSetting = StreamSetting<C2BoolValue, 0xC038>;
using C2VideoRenderFrameRateInfo = StreamInfo<C2FloatValue, 0xC027>;
using C2VideoRefreshRateInfo = StreamInfo<C2FloatValue, 0xC03B>;
using C2VideoOutputSwFenceEnableInfo = StreamInfo<C2BoolValue, 0xC045>;
using C2VideoSliceModeDecodeSetting = GlobalSetting<C2BoolValue, 0xC011>;
using C2VideoEndOfPictureTuning = StreamTuning<C2BoolValue, 0x8011>;
using C2VideoEarlyNotifySetting = StreamSetting<C2Int32Value, 0xC051>;  ///< notifications per picture
using C2VideoEarlyNotifyLineCountInfo = StreamInfo<C2Int32Value, 0xC052>;

// The session
using C2VideoLowLatencySetting = StreamSetting<C2VideoLowLatencyStruct, 0xC01E>;
using C2VideoCriticalPrioritySetting = GlobalSetting<C2BoolValue, 0xC049>;
using C2VideoReserveDurationSetting = GlobalSetting<C2Int32Value, 0xC04B>;
using C2VideoCpuAffinitySetting = StreamSetting<C2Uint32Value, 0xC050>;  ///< one bit per processor

// The codec beneath Dolby Vision
using C2VideoBaseMediaTypeSetting = PortSetting<C2StringValue, 0xC04C>;
using C2VideoBaseProfileLevelInfo = StreamInfo<C2ProfileLevelStruct, 0xC04D>;

// What travels with a frame
using C2VideoBufferTagInfo = StreamInfo<C2VideoBufferTagStruct, 0xC03C>;
using C2VideoDpbTagListInfo = StreamInfo<C2VideoDpbTagListStruct, 0xC03D>;
using C2VideoSubFrameOutputInfo = StreamInfo<C2Uint32Value, 0xC03E>;  ///< 1: more follows
using C2VideoMaxNumReorderFramesInfo = StreamInfo<C2Uint32Value, 0xC03F>;
using C2VideoFenceIdInfo = StreamInfo<C2Uint64Value, 0xC044>;
using C2VideoPictureTypeInfo = StreamInfo<C2PictureTypeInfoStruct, 0xC046>;
using C2VideoFrameResolutionInfo = StreamInfo<C2FrameResolutionInfoStruct, 0xC042>;
using C2VideoCropInfo = StreamInfo<C2VideoCROPStruct, 0xC00D>;
using C2VideoInterlaceInfo = StreamInfo<C2VideoInterlaceInfoStruct, 0x8005>;
using C2VideoFrameTimestampInfo = StreamInfo<C2FrameTimestampStruct, 0xC039>;
using C2VideoExtradataTSInfo = StreamInfo<C2VideoExtaradataTSStruct, 0xC006>;
using C2VideoDTSInfo = StreamInfo<C2VideoEncDTSStruct, 0xC016>;
using C2VideoFrameRateInfo = StreamInfo<C2Uint32Value, 0xC008>;
using C2VideoFrameQPInfo = StreamInfo<C2VideoFrameQPInfoStruct, 0xC009>;
using C2VideoLTRInfo = StreamInfo<C2VideoLTRInfoStruct, 0xC007>;
using C2VideoConcealedMBInfo = StreamInfo<C2ConcealedMBInfoStruct, 0xC004>;
using C2VideoHDRHistInfo = StreamInfo<C2HDRHistInfoStruct, 0xC005>;
using C2VideoMISRInfo = StreamInfo<C2BlobValue, 0xC013>;

// What a component can do
using C2VideoVTDriverVersionCapsInfo = StreamInfo<C2VTDriverVersionCapsInfoStruct, 0xC02A>;
using C2VideoVTDriverVersionDecCapsInfo = StreamInfo<C2VTDriverVersionDecCapsInfoStruct, 0xC030>;
using C2VideoLTRMaxCountCapsInfo = StreamInfo<C2LTRMaxCountCapsInfoStruct, 0xC02B>;
using C2VideoMaxDownScaleFactorCapsInfo = StreamInfo<C2PreprocMaxDownScaleFactorCapsInfoStruct, 0xC02C>;
using C2VideoRotationCapsInfo = StreamInfo<C2PreprocRotationCapsInfoStruct, 0xC02D>;
using C2VideoMaxTemporalLayersCapsInfo = StreamInfo<C2MaxTemporalLayersCapsInfoStruct, 0xC02F>;

}  // namespace kv2
