// The standard Codec2 parameters.
#pragma once

#include "C2Enums.h"
#include "C2Param.h"
#include "C2Structs.h"

using C2ApiFeaturesSetting = C2GlobalParam<C2Param::Kind::Setting, C2SimpleValueStruct<C2Config::api_feature_t>, 0x801>;
using C2ComponentKindSetting = C2GlobalParam<C2Param::Kind::Setting, C2SimpleValueStruct<C2Component::kind_t>, 0x804>;
using C2ComponentDomainSetting =
    C2GlobalParam<C2Param::Kind::Setting, C2SimpleValueStruct<C2Component::domain_t>, 0x805>;
using C2SubscribedParamIndicesTuning = C2GlobalParam<C2Param::Kind::Tuning, C2SimpleArrayStruct<uint32_t>, 0x814>;
using C2OperatingRateTuning = C2GlobalParam<C2Param::Kind::Tuning, C2FloatValue, 0x823>;
using C2RealTimePriorityTuning = C2GlobalParam<C2Param::Kind::Tuning, C2Int32Value, 0x824>;
using C2SecureModeTuning = C2GlobalParam<C2Param::Kind::Tuning, C2SimpleValueStruct<C2Config::secure_mode_t>, 0x825>;
using C2GlobalLowLatencyModeTuning = C2GlobalParam<C2Param::Kind::Tuning, C2BoolValue, 0x4013>;

using C2PortMediaTypeSetting = C2PortParam<C2Param::Kind::Setting, C2StringValue, 0x80C>;
/// In frames.
using C2PortActualDelayTuning = C2PortParam<C2Param::Kind::Tuning, C2Uint32Value, 0x80E>;
using C2ActualPipelineDelayTuning =
    C2GlobalParam<C2Param::Kind::Tuning, C2Uint32Value, C2PortActualDelayTuning::input::kKey>;
using C2PortBlockPoolsTuning = C2PortParam<C2Param::Kind::Tuning, C2SimpleArrayStruct<uint64_t>, 0x81A>;
using C2StreamBufferTypeSetting =
    C2StreamParam<C2Param::Kind::Setting, C2SimpleValueStruct<C2BufferData::type_t>, 0x81B>;
using C2StreamUsageTuning = C2StreamParam<C2Param::Kind::Tuning, C2Uint64Value, 0x81C>;
using C2StreamMaxBufferSizeInfo = C2StreamParam<C2Param::Kind::Info, C2Uint32Value, 0x81E>;

using C2StreamProfileLevelInfo = C2StreamParam<C2Param::Kind::Info, C2ProfileLevelStruct, 0x808>;
/// The codec header.
using C2StreamInitDataInfo = C2StreamParam<C2Param::Kind::Info, C2BlobValue, 0x809>;
using C2StreamBitrateInfo = C2StreamParam<C2Param::Kind::Info, C2Uint32Value, 0x1000>;
using C2StreamBitrateModeTuning =
    C2StreamParam<C2Param::Kind::Tuning, C2SimpleValueStruct<C2Config::bitrate_mode_t>, 0x1001>;
using C2StreamQualityTuning = C2StreamParam<C2Param::Kind::Tuning, C2Uint32Value, 0x1002>;
using C2StreamComplexityTuning = C2StreamParam<C2Param::Kind::Tuning, C2Uint32Value, 0x1003>;
using C2PrependHeaderModeSetting =
    C2GlobalParam<C2Param::Kind::Setting, C2SimpleValueStruct<C2Config::prepend_header_mode_t>, 0x1004>;

using C2StreamPictureSizeInfo =
    C2StreamParam<C2Param::Kind::Info, C2PictureSizeStruct, C2PictureSizeStruct::kCoreIndex>;
using C2StreamCropRectInfo = C2StreamParam<C2Param::Kind::Info, C2RectStruct, 0x1801>;
using C2StreamPixelFormatInfo = C2StreamParam<C2Param::Kind::Info, C2Uint32Value, 0x1802>;
using C2StreamColorAspectsInfo = C2StreamParam<C2Param::Kind::Info, C2ColorAspectsStruct, 0x1809>;
using C2StreamHdrStaticInfo =
    C2StreamParam<C2Param::Kind::Info, C2HdrStaticMetadataStruct, C2HdrStaticMetadataStruct::kCoreIndex>;
/// The aspects to assume where a stream gives none.
using C2StreamColorAspectsTuning = C2StreamParam<C2Param::Kind::Tuning, C2ColorAspectsStruct, 0x180B>;
using C2StreamPictureTypeInfo =
    C2StreamParam<C2Param::Kind::Info, C2SimpleValueStruct<C2Config::picture_type_t>, 0x1810>;
using C2StreamHdr10PlusInfo = C2StreamParam<C2Param::Kind::Info, C2BlobValue, 0x1811>;
using C2StreamPictureQuantizationTuning =
    C2StreamParam<C2Param::Kind::Tuning, C2SimpleArrayStruct<C2PictureQuantizationStruct>, 0x1812>;
using C2StreamHdrDynamicMetadataInfo = C2StreamParam<C2Param::Kind::Info, C2HdrDynamicMetadataStruct, 0x1813>;
using C2StreamHdrFormatInfo =
    C2StreamParam<C2Param::Kind::Info, C2SimpleValueStruct<KV2Config_compat::hdr_format_t>, 0x1814>;
using C2StreamTileLayoutInfo = C2StreamParam<C2Param::Kind::Info, C2TileLayoutStruct, 0x2800>;

using C2StreamFrameRateInfo = C2StreamParam<C2Param::Kind::Info, C2FloatValue, 0x2000>;
using C2StreamMaxPictureSizeTuning = C2StreamParam<C2Param::Kind::Tuning, C2PictureSizeStruct, 0x2003>;
using C2StreamGopTuning = C2StreamParam<C2Param::Kind::Tuning, C2SimpleArrayStruct<C2GopLayerStruct>, 0x2004>;
/// In microseconds.
using C2StreamSyncFrameIntervalTuning = C2StreamParam<C2Param::Kind::Tuning, C2Int64Value, 0x2005>;
using C2StreamRequestSyncFrameTuning = C2StreamParam<C2Param::Kind::Tuning, C2BoolValue, 0x2006>;
using C2StreamTemporalLayeringTuning = C2StreamParam<C2Param::Kind::Tuning, C2TemporalLayeringStruct, 0x2007>;
using C2StreamIntraRefreshTuning = C2StreamParam<C2Param::Kind::Tuning, C2IntraRefreshStruct, 0x200A>;
using C2StreamAverageQpInfo = C2StreamParam<C2Param::Kind::Info, C2Int32Value, 0x401B>;
