// Hosts know parameters by index and structures by layout, so neither may drift.
#include "C2Config.h"

static_assert(C2ApiFeaturesSetting::kIndex == 0xA0000801);
static_assert(C2ComponentKindSetting::kIndex == 0xA0000804);
static_assert(C2ComponentDomainSetting::kIndex == 0xA0000805);
static_assert(C2SubscribedParamIndicesTuning::kIndex == 0x60010814);
static_assert(C2OperatingRateTuning::kIndex == 0x60000823);
static_assert(C2RealTimePriorityTuning::kIndex == 0x60000824);
static_assert(C2SecureModeTuning::kIndex == 0x60000825);
static_assert(C2GlobalLowLatencyModeTuning::kIndex == 0x60004013);

static_assert(C2PortMediaTypeSetting::output::kIndex == 0x9001080C);
static_assert(C2PortActualDelayTuning::output::kIndex == 0x5000080E);
static_assert(C2ActualPipelineDelayTuning::kIndex == 0x6000080E);
static_assert(C2PortBlockPoolsTuning::output::kIndex == 0x5001081A);
static_assert(C2StreamBufferTypeSetting::output::kIndex == 0x9200081B);
static_assert(C2StreamUsageTuning::input::kIndex == 0x4200081C);
static_assert(C2StreamMaxBufferSizeInfo::input::kIndex == 0xC200081E);

static_assert(C2StreamProfileLevelInfo::output::kIndex == 0xD2000808);
static_assert(C2StreamInitDataInfo::output::kIndex == 0xD2010809);
static_assert(C2StreamBitrateInfo::output::kIndex == 0xD2001000);
static_assert(C2StreamBitrateModeTuning::output::kIndex == 0x52001001);
static_assert(C2StreamQualityTuning::output::kIndex == 0x52001002);
static_assert(C2StreamComplexityTuning::output::kIndex == 0x52001003);
static_assert(C2PrependHeaderModeSetting::kIndex == 0xA0001004);

static_assert(C2StreamPictureSizeInfo::output::kIndex == 0xD2001800);
static_assert(C2StreamCropRectInfo::input::kIndex == 0xC2001801);
static_assert(C2StreamPixelFormatInfo::output::kIndex == 0xD2001802);
static_assert(C2StreamColorAspectsInfo::input::kIndex == 0xC2001809);
static_assert(C2StreamHdrStaticInfo::output::kIndex == 0xD200180A);
static_assert(C2StreamColorAspectsTuning::output::kIndex == 0x5200180B);
static_assert(C2StreamPictureTypeInfo::output::kIndex == 0xD2001810);
static_assert(C2StreamHdr10PlusInfo::output::kIndex == 0xD2011811);
static_assert(C2StreamPictureQuantizationTuning::output::kIndex == 0x52011812);
static_assert(C2StreamHdrDynamicMetadataInfo::input::kIndex == 0xC2011813);
static_assert(C2StreamHdrFormatInfo::output::kIndex == 0xD2001814);
static_assert(C2StreamTileLayoutInfo::output::kIndex == 0xD2002800);

static_assert(C2StreamFrameRateInfo::output::kIndex == 0xD2002000);
static_assert(C2StreamMaxPictureSizeTuning::output::kIndex == 0x52002003);
static_assert(C2StreamGopTuning::output::kIndex == 0x52012004);
static_assert(C2StreamSyncFrameIntervalTuning::output::kIndex == 0x52002005);
static_assert(C2StreamRequestSyncFrameTuning::output::kIndex == 0x52002006);
static_assert(C2StreamTemporalLayeringTuning::output::kIndex == 0x52012007);
static_assert(C2StreamIntraRefreshTuning::output::kIndex == 0x5200200A);
static_assert(C2StreamAverageQpInfo::output::kIndex == 0xD200401B);

static_assert(C2ApiFeaturesSetting::kFixedSize == 16);
static_assert(C2StreamProfileLevelInfo::output::kFixedSize == 16);
static_assert(C2StreamPictureSizeInfo::output::kFixedSize == 16);
static_assert(C2StreamCropRectInfo::input::kFixedSize == 24);
static_assert(C2StreamColorAspectsInfo::input::kFixedSize == 24);
static_assert(C2StreamHdrStaticInfo::output::kFixedSize == 56);
static_assert(C2StreamHdr10PlusInfo::output::kFixedSize == 8);
static_assert(C2StreamHdrDynamicMetadataInfo::input::kFixedSize == 12);
static_assert(C2StreamTileLayoutInfo::output::kFixedSize == 28);
static_assert(C2StreamTemporalLayeringTuning::output::kFixedSize == 16);
static_assert(C2StreamIntraRefreshTuning::output::kFixedSize == 16);
static_assert(sizeof(C2GopLayerStruct) == 8 && sizeof(C2PictureQuantizationStruct) == 12);
