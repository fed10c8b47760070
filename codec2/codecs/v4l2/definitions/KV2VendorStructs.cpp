#include "KV2VendorStructs.h"

namespace kv2 {
namespace {

template <class Struct, class Member>
C2FieldDescriptor field(Member Struct::* member, std::string_view name) {
    return C2FieldDescriptor::Of(member, name);
}

}  // namespace

C2FieldList C2PortConfigStruct::FieldList() {
    return {};
}

C2FieldList C2PortConfigsStruct::FieldList() {
    return {C2FieldDescriptor::OfElements<C2PortConfigsStruct>("portConfigs")};
}

C2FieldList C2VideoInterlaceInfoStruct::FieldList() {
    return {
        field(&C2VideoInterlaceInfoStruct::format, "format"),
        field(&C2VideoInterlaceInfoStruct::colorFormat, "color_format"),
        field(&C2VideoInterlaceInfoStruct::mbaff, "mbaff"),
    };
}

C2FieldList C2VideoLTRCountStruct::FieldList() {
    return {field(&C2VideoLTRCountStruct::numLtrFrames, "num-ltr-frames")};
}

C2FieldList C2VideoSliceSizeByteModeStruct::FieldList() {
    return {field(&C2VideoSliceSizeByteModeStruct::resyncMarkerSpacingBits, "resync-marker-spacing-bits")};
}

C2FieldList C2VideoSliceSizeMBModeStruct::FieldList() {
    return {field(&C2VideoSliceSizeMBModeStruct::spacing, "spacing"),
            field(&C2VideoSliceSizeMBModeStruct::deliveryMode, "delivery-mode")};
}

C2FieldList C2VideoROIRegionInfoStruct::FieldList() {
    return {
        field(&C2VideoROIRegionInfoStruct::timestamp, "timestamp"),
        field(&C2VideoROIRegionInfoStruct::type, "type"),
        field(&C2VideoROIRegionInfoStruct::rectPayload, "rect-payload"),
        field(&C2VideoROIRegionInfoStruct::rectPayloadExt, "rect-payload-ext"),
        field(&C2VideoROIRegionInfoStruct::enable, "enable"),
    };
}

C2FieldList C2VideoFrameQPStruct::FieldList() {
    return {field(&C2VideoFrameQPStruct::value, "value"), field(&C2VideoFrameQPStruct::qpEnable, "qpEnable")};
}

C2FieldList C2VideoInitQPStruct::FieldList() {
    return {
        field(&C2VideoInitQPStruct::qpI, "qp-i"), field(&C2VideoInitQPStruct::qpIEnable, "qp-i-enable"),
        field(&C2VideoInitQPStruct::qpP, "qp-p"), field(&C2VideoInitQPStruct::qpPEnable, "qp-p-enable"),
        field(&C2VideoInitQPStruct::qpB, "qp-b"), field(&C2VideoInitQPStruct::qpBEnable, "qp-b-enable"),
    };
}

C2FieldList C2VideoLTRUseTypeStruct::FieldList() {
    return {field(&C2VideoLTRUseTypeStruct::useFrame, "use-frame")};
}

C2FieldList C2VideoLTRMarkTypeStruct::FieldList() {
    return {field(&C2VideoLTRMarkTypeStruct::markFrame, "mark-frame")};
}

C2FieldList C2VideoROIMbmapInfoStruct::FieldList() {
    return {field(&C2VideoROIMbmapInfoStruct::mbSideLength, "mb_side_length"),
            C2FieldDescriptor::OfElements<C2VideoROIMbmapInfoStruct>("qp_bias_map")};
}

C2FieldList C2VideoCROPStruct::FieldList() {
    return {
        field(&C2VideoCROPStruct::left, "left"),
        field(&C2VideoCROPStruct::top, "top"),
        field(&C2VideoCROPStruct::displayWidth, "displayWidth"),
        field(&C2VideoCROPStruct::displayHeight, "displayHeight"),
        field(&C2VideoCROPStruct::width, "width"),
        field(&C2VideoCROPStruct::height, "height"),
        field(&C2VideoCROPStruct::frameNum, "frame_num"),
        field(&C2VideoCROPStruct::bitDepthY, "bitDepth_y"),
        field(&C2VideoCROPStruct::bitDepthUv, "bitDepth_uv"),
    };
}

C2FieldList C2ConcealedMBInfoStruct::FieldList() {
    return {field(&C2ConcealedMBInfoStruct::numMbs, "numMbs"), field(&C2ConcealedMBInfoStruct::counter, "counter")};
}

C2FieldList C2NPXMetadataInfoStruct::FieldList() {
    return {
        field(&C2NPXMetadataInfoStruct::dataSize, "dataSize"),
        field(&C2NPXMetadataInfoStruct::data, "payload"),
        field(&C2NPXMetadataInfoStruct::flags, "flags"),
        field(&C2NPXMetadataInfoStruct::captureFrameRate, "captureFrameRate"),
        field(&C2NPXMetadataInfoStruct::npxFrameRate, "npxFrameRate"),
        field(&C2NPXMetadataInfoStruct::reserved, "reserved"),
    };
}

C2FieldList C2HDRHistInfoStruct::FieldList() {
    return {
        field(&C2HDRHistInfoStruct::statsInfo, "stats_info"),
        field(&C2HDRHistInfoStruct::statLen, "stat_len"),
        field(&C2HDRHistInfoStruct::frameType, "frame_type"),
        field(&C2HDRHistInfoStruct::displayWidth, "display_width"),
        field(&C2HDRHistInfoStruct::displayHeight, "display_height"),
        field(&C2HDRHistInfoStruct::decodeWidth, "decode_width"),
        field(&C2HDRHistInfoStruct::decodeHeight, "decode_height"),
        field(&C2HDRHistInfoStruct::reserved, "reserved"),
    };
}

C2FieldList C2TranscoderStatsInfoStruct::FieldList() {
    return {field(&C2TranscoderStatsInfoStruct::statsInfo, "stats_info"),
            field(&C2TranscoderStatsInfoStruct::statLen, "stat_len")};
}

C2FieldList C2VideoPKCMStatsFieldStruct::FieldList() {
    return {
        field(&C2VideoPKCMStatsFieldStruct::nCRStatsTile32, "nCRStatsTile32"),
        field(&C2VideoPKCMStatsFieldStruct::nCRStatsTile64, "nCRStatsTile64"),
        field(&C2VideoPKCMStatsFieldStruct::nCRStatsTile96, "nCRStatsTile96"),
        field(&C2VideoPKCMStatsFieldStruct::nCRStatsTile128, "nCRStatsTile128"),
        field(&C2VideoPKCMStatsFieldStruct::nCRStatsTile160, "nCRStatsTile160"),
        field(&C2VideoPKCMStatsFieldStruct::nCRStatsTile192, "nCRStatsTile192"),
        field(&C2VideoPKCMStatsFieldStruct::nCRStatsTile256, "nCRStatsTile256"),
    };
}

C2FieldList C2VideoPKCMStatsStruct::FieldList() {
    return {
        field(&C2VideoPKCMStatsStruct::version, "version"),
        field(&C2VideoPKCMStatsStruct::bDataValid, "bDataValid"),
        field(&C2VideoPKCMStatsStruct::pkcmStats, "pkcmStats"),
    };
}

C2FieldList C2VideoExtaradataTSStruct::FieldList() {
    return {field(&C2VideoExtaradataTSStruct::timestamp, "timestamp")};
}

C2FieldList C2VideoLTRInfoStruct::FieldList() {
    return {field(&C2VideoLTRInfoStruct::counter, "counter"), field(&C2VideoLTRInfoStruct::ltrUseMark, "ltr-use-mark")};
}

C2FieldList C2VideoFrameQPInfoStruct::FieldList() {
    return {
        field(&C2VideoFrameQPInfoStruct::frameQp, "frame_qp"),
        field(&C2VideoFrameQPInfoStruct::qpSum, "qp_sum"),
        field(&C2VideoFrameQPInfoStruct::skipQpSum, "skip_qp_sum"),
        field(&C2VideoFrameQPInfoStruct::skipNumBlocks, "skip_num_blocks"),
        field(&C2VideoFrameQPInfoStruct::totalNumBlocks, "total_num_blocks"),
    };
}

C2FieldList C2VideoChromaQPOffsetStruct::FieldList() {
    return {field(&C2VideoChromaQPOffsetStruct::value, "value"),
            field(&C2VideoChromaQPOffsetStruct::finalValue, "final_value")};
}

C2FieldList C2VideoPictureOrderEnableStruct::FieldList() {
    return {field(&C2VideoPictureOrderEnableStruct::enable, "enable")};
}

C2FieldList C2VideoIFramePeriodStruct::FieldList() {
    return {field(&C2VideoIFramePeriodStruct::intraPeriod, "intra-period")};
}

C2FieldList C2VideoMirrorTypeStruct::FieldList() {
    return {field(&C2VideoMirrorTypeStruct::flip, "flip")};
}

C2FieldList C2VideoBaseLayerStruct::FieldList() {
    return {field(&C2VideoBaseLayerStruct::value, "value")};
}

C2FieldList C2VBVDelayStruct::FieldList() {
    return {field(&C2VBVDelayStruct::value, "value")};
}

C2FieldList C2VideoDownScalarStruct::FieldList() {
    return {field(&C2VideoDownScalarStruct::outputWidth, "output-width"),
            field(&C2VideoDownScalarStruct::outputHeight, "output-height")};
}

C2FieldList C2VideoLowLatencyStruct::FieldList() {
    return {field(&C2VideoLowLatencyStruct::enable, "enable")};
}

C2FieldList C2VideoTimerEnableStruct::FieldList() {
    return {field(&C2VideoTimerEnableStruct::enable, "enable")};
}

C2FieldList C2VideoRotationStruct::FieldList() {
    return {field(&C2VideoRotationStruct::angle, "angle")};
}

C2FieldList C2VideoColorSpaceConversionStruct::FieldList() {
    return {field(&C2VideoColorSpaceConversionStruct::enable, "enable")};
}

C2FieldList C2VideoAvgQPStruct::FieldList() {
    return {field(&C2VideoAvgQPStruct::frameQP, "frameQP")};
}

C2FieldList C2VideoEncDTSStruct::FieldList() {
    return {field(&C2VideoEncDTSStruct::timestamp, "timestamp")};
}

C2FieldList C2VideoBlurInfoStruct::FieldList() {
    return {field(&C2VideoBlurInfoStruct::info, "info")};
}

C2FieldList C2VideoROIMapInfoStruct::FieldList() {
    return {
        field(&C2VideoROIMapInfoStruct::mbCols, "mb-cols"),
        field(&C2VideoROIMapInfoStruct::mbRows, "mb-rows"),
        C2FieldDescriptor::OfElements<C2VideoROIMapInfoStruct>("qp-map"),
    };
}

C2FieldList C2VideoSaliencyROIMapInfoStruct::FieldList() {
    return {
        field(&C2VideoSaliencyROIMapInfoStruct::mbCols, "mb-cols"),
        field(&C2VideoSaliencyROIMapInfoStruct::mbRows, "mb-rows"),
        field(&C2VideoSaliencyROIMapInfoStruct::encWidth, "enc-width"),
        field(&C2VideoSaliencyROIMapInfoStruct::encHeight, "enc-height"),
        field(&C2VideoSaliencyROIMapInfoStruct::encFormat, "enc-format"),
        field(&C2VideoSaliencyROIMapInfoStruct::networkWidth, "network-width"),
        field(&C2VideoSaliencyROIMapInfoStruct::networkHeight, "network-height"),
        C2FieldDescriptor::OfElements<C2VideoSaliencyROIMapInfoStruct>("sal-map"),
    };
}

C2FieldList C2VTDriverVersionCapsInfoStruct::FieldList() {
    return {field(&C2VTDriverVersionCapsInfoStruct::number, "number")};
}

C2FieldList C2LTRMaxCountCapsInfoStruct::FieldList() {
    return {field(&C2LTRMaxCountCapsInfoStruct::maxCount, "max-count")};
}

C2FieldList C2PreprocMaxDownScaleFactorCapsInfoStruct::FieldList() {
    return {field(&C2PreprocMaxDownScaleFactorCapsInfoStruct::maxDownscaleFactor, "max-downscale-factor")};
}

C2FieldList C2PreprocRotationCapsInfoStruct::FieldList() {
    return {field(&C2PreprocRotationCapsInfoStruct::rotation, "rotation")};
}

C2FieldList C2MaxTemporalLayersCapsInfoStruct::FieldList() {
    return {field(&C2MaxTemporalLayersCapsInfoStruct::maxPCount, "max-p-count"),
            field(&C2MaxTemporalLayersCapsInfoStruct::maxBCount, "max-b-count")};
}

C2FieldList C2VTDriverVersionDecCapsInfoStruct::FieldList() {
    return {field(&C2VTDriverVersionDecCapsInfoStruct::number, "number")};
}

C2FieldList C2DynamicFrameRateStruct::FieldList() {
    return {field(&C2DynamicFrameRateStruct::frameRate, "frame-rate")};
}

C2FieldList C2TemporalLayerBitrateStruct::FieldList() {
    return {
        field(&C2TemporalLayerBitrateStruct::layerCount, "layerCount"),
        field(&C2TemporalLayerBitrateStruct::distributionEnabled, "distributionEnabled"),
        field(&C2TemporalLayerBitrateStruct::layerBitrates, "layerBitrates"),
    };
}

C2FieldList C2VideoContentAdaptiveCodingStruct::FieldList() {
    return {field(&C2VideoContentAdaptiveCodingStruct::value, "value")};
}

C2FieldList C2NalLengthBitStreamStruct::FieldList() {
    return {field(&C2NalLengthBitStreamStruct::numBytes, "num-bytes")};
}

C2FieldList C2VideoBufferTagStruct::FieldList() {
    return {field(&C2VideoBufferTagStruct::tag, "tag"), field(&C2VideoBufferTagStruct::tag2, "tag2")};
}

C2FieldList C2VideoDpbTagListStruct::FieldList() {
    return {field(&C2VideoDpbTagListStruct::count, "count"), field(&C2VideoDpbTagListStruct::refList, "ref-list")};
}

C2FieldList C2FrameResolutionInfoStruct::FieldList() {
    return {field(&C2FrameResolutionInfoStruct::frameWidth, "frame_width"),
            field(&C2FrameResolutionInfoStruct::frameHeight, "frame_height")};
}

C2FieldList C2PictureTypeInfoStruct::FieldList() {
    return {field(&C2PictureTypeInfoStruct::pictureType, "picture_type")};
}

}  // namespace kv2
