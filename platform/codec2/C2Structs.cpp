#include "C2Structs.h"

namespace {

using Field = C2FieldDescriptor;

}  // namespace

C2FieldList C2ProfileLevelStruct::FieldList() {
    return {Field::Of(&C2ProfileLevelStruct::profile, "profile"), Field::Of(&C2ProfileLevelStruct::level, "level")};
}

C2FieldList C2PictureSizeStruct::FieldList() {
    return {Field::Of(&C2PictureSizeStruct::width, "width"), Field::Of(&C2PictureSizeStruct::height, "height")};
}

C2FieldList C2Rect::FieldList() {
    return {Field::Of(&C2Rect::width, "width"), Field::Of(&C2Rect::height, "height"), Field::Of(&C2Rect::left, "left"),
            Field::Of(&C2Rect::top, "top")};
}

C2FieldList C2TileLayoutStruct::FieldList() {
    return {Field::Of(&C2TileLayoutStruct::tile, "tile"), Field::Of(&C2TileLayoutStruct::columns, "columns"),
            Field::Of(&C2TileLayoutStruct::rows, "rows"), Field::Of(&C2TileLayoutStruct::order, "order")};
}

C2FieldList C2ColorAspectsStruct::FieldList() {
    return {Field::Of(&C2ColorAspectsStruct::range, "range"), Field::Of(&C2ColorAspectsStruct::primaries, "primaries"),
            Field::Of(&C2ColorAspectsStruct::transfer, "transfer"), Field::Of(&C2ColorAspectsStruct::matrix, "matrix")};
}

C2FieldList C2ColorXyStruct::FieldList() {
    return {Field::Of(&C2ColorXyStruct::x, "x"), Field::Of(&C2ColorXyStruct::y, "y")};
}

C2FieldList C2MasteringDisplayColorVolumeStruct::FieldList() {
    using Self = C2MasteringDisplayColorVolumeStruct;
    return {Field::Of(&Self::red, "red"),
            Field::Of(&Self::green, "green"),
            Field::Of(&Self::blue, "blue"),
            Field::Of(&Self::white, "white"),
            Field::Of(&Self::maxLuminance, "max-luminance"),
            Field::Of(&Self::minLuminance, "min-luminance")};
}

C2FieldList C2HdrStaticMetadataStruct::FieldList() {
    using Self = C2HdrStaticMetadataStruct;
    return {Field::Of(&Self::mastering, "mastering"), Field::Of(&Self::maxCll, "max-cll"),
            Field::Of(&Self::maxFall, "max-fall")};
}

C2FieldList C2HdrDynamicMetadataStruct::FieldList() {
    using Self = C2HdrDynamicMetadataStruct;
    return {Field::Of(&Self::type, "type"), Field::OfElements<Self>("data")};
}

C2FieldList C2GopLayerStruct::FieldList() {
    return {Field::Of(&C2GopLayerStruct::type, "type"), Field::Of(&C2GopLayerStruct::count, "count")};
}

C2FieldList C2PictureQuantizationStruct::FieldList() {
    using Self = C2PictureQuantizationStruct;
    return {Field::Of(&Self::type, "type"), Field::Of(&Self::min, "min"), Field::Of(&Self::max, "max")};
}

C2FieldList C2TemporalLayeringStruct::FieldList() {
    using Self = C2TemporalLayeringStruct;
    return {Field::Of(&Self::layerCount, "layer-count"), Field::Of(&Self::bLayerCount, "b-layer-count"),
            Field::OfElements<Self>("bitrate-ratios")};
}

C2FieldList C2IntraRefreshStruct::FieldList() {
    return {Field::Of(&C2IntraRefreshStruct::mode, "mode"), Field::Of(&C2IntraRefreshStruct::period, "period")};
}

C2FieldList C2WorkOrdinalStruct::FieldList() {
    return {Field::Of(&C2WorkOrdinalStruct::timestamp, "timestamp"),
            Field::Of(&C2WorkOrdinalStruct::frameIndex, "frame-index")};
}

C2FieldList C2SupplementalDataStruct::FieldList() {
    using Self = C2SupplementalDataStruct;
    return {Field::Of(&Self::type, "type"), Field::OfElements<Self>("data")};
}

C2FieldList C2ChromaOffsetStruct::FieldList() {
    return {Field::Of(&C2ChromaOffsetStruct::x, "x"), Field::Of(&C2ChromaOffsetStruct::y, "y")};
}

C2FieldList C2ColorInfoStruct::FieldList() {
    return {Field::Of(&C2ColorInfoStruct::bitDepth, "bit-depth"),
            Field::OfElements<C2ColorInfoStruct>("chroma-offsets")};
}

C2FieldList C2FlexiblePixelFormatDescriptorStruct::FieldList() {
    using Self = C2FlexiblePixelFormatDescriptorStruct;
    return {Field::Of(&Self::pixelFormat, "pixel-format"), Field::Of(&Self::bitDepth, "bit-depth")};
}

C2FieldList C2StoreDmaBufUsageStruct::FieldList() {
    using Self = C2StoreDmaBufUsageStruct;
    return {Field::Of(&Self::usage, "usage"), Field::Of(&Self::capacity, "capacity"), Field::Of(&Self::heap, "heap")};
}
