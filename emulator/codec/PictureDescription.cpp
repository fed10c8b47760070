/*
 * Describes what a decoder puts out in the terms of the device: the stream's size, visible part,
 * depth and colour, the metadata payloads of a picture, and its type. A stream can be described
 * from a decoded frame, or from the context alone, which is first dressed up as a frame so that
 * both take the same path and the same checks. Formats and sizes outside the supported range give
 * no stream.
 */
#include "PictureDescription.h"

#include <algorithm>
#include <array>
#include <cstring>

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}

#include "ColourMapping.h"

namespace kv2::emulator {
namespace {

/// How a codec's syntax holds the mastering display, which libavcodec has turned into fractions.
struct MasteringSyntax {
    // The order is that of the payload: the SEI message lists green, blue, red, hence {1, 2, 0},
    // while AV1 starts with red.
    std::array<size_t, 3> primaries;  ///< indices into red, green, blue
    // Units per 1.0 of a coordinate or per cd/m² of luminance. A peak of 1000 cd/m² becomes
    // 10,000,000 in SEI units and 256,000 in AV1's.
    int chromaticityScale;
    int maxLuminanceScale;
    int minLuminanceScale;
};
constexpr MasteringSyntax kSeiMastering{{1, 2, 0}, 50000, 10000, 10000};
constexpr MasteringSyntax kAv1Mastering{{0, 1, 2}, 1 << 16, 1 << 8, 1 << 14};

// 0 stands for a format that is not supported; `streamOf` then returns nothing.
uint32_t bitDepthOf(int format) {
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) return 8;
    return format == AV_PIX_FMT_YUV420P10 ? 10 : 0;
}

// Odd sides are rounded up to even ones, as 4:2:0 chroma covers two luma samples each way: 1079
// becomes 1080. Small sides are raised to the minimum.
uint32_t codedSide(int side) {
    return std::max(side + side % 2, kMinDecodedSide);
}

template <typename T>
std::optional<T> sideData(const AVFrame& frame, AVFrameSideDataType type) {
    // The data still belongs to the frame. It is copied out, and an entry shorter than the type
    // counts as absent.
    const AVFrameSideData* data = av_frame_get_side_data(&frame, type);
    if (!data || data->size < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, data->data, sizeof(T));
    return value;
}

// The numerator goes through uint32_t before it is widened, or a stored -294967296 would not come
// back as 4,000,000,000. A product in 64 bits leaves room for the scale, and a denominator of 0
// gives 0.
uint32_t inUnits(AVRational value, int scale) {
    // The syntax is unsigned, and libavcodec stores it in an int.
    return value.den > 0 ? uint64_t{static_cast<uint32_t>(value.num)} * scale / value.den : 0;
}

v4l2::MetaMasteringDisplay toPayload(const AVMasteringDisplayMetadata& display, const MasteringSyntax& syntax) {
    const auto point = [&](const AVRational(&xy)[2]) {
        return v4l2::MetaMasteringDisplay::Point{static_cast<uint16_t>(inUnits(xy[0], syntax.chromaticityScale)),
                                                 static_cast<uint16_t>(inUnits(xy[1], syntax.chromaticityScale))};
    };
    v4l2::MetaMasteringDisplay payload{.white = point(display.white_point),
                                       .maxLuminance = inUnits(display.max_luminance, syntax.maxLuminanceScale),
                                       .minLuminance = inUnits(display.min_luminance, syntax.minLuminanceScale)};
    // Position i of the payload takes the colour that the syntax has there, so for SEI the first
    // point is display_primaries[1], green.
    std::ranges::transform(syntax.primaries, payload.primaries.begin(),
                           [&](size_t colour) { return point(display.display_primaries[colour]); });
    return payload;
}

uint32_t interlaceOf(const AVFrame& frame) {
    if (!frame.interlaced_frame) return v4l2::kMetaProgressive;
    return frame.top_field_first ? v4l2::kMetaInterleavedTopFirst : v4l2::kMetaInterleavedBottomFirst;
}

}  // namespace

std::optional<Stream> streamOf(const AVCodecContext& decoder, const AVFrame& frame) {
    const uint32_t bitDepth = bitDepthOf(frame.format);
    // Checked before rounding and before the casts to unsigned, so zero or negative sides never
    // get that far.
    const auto fits = [](int side) { return side > 0 && side <= kMaxDecodedSide; };
    if (bitDepth == 0 || !fits(frame.width) || !fits(frame.height)) return std::nullopt;

    // The size is that of the whole coded picture, and cropping only shapes the visible rectangle:
    // 1920x1088 with 8 rows cropped below shows 1920x1080.
    return Stream{
        .width = codedSide(frame.width),
        .height = codedSide(frame.height),
        .visible = {.left = static_cast<uint32_t>(frame.crop_left),
                    .top = static_cast<uint32_t>(frame.crop_top),
                    .width = static_cast<uint32_t>(frame.width - frame.crop_left - frame.crop_right),
                    .height = static_cast<uint32_t>(frame.height - frame.crop_top - frame.crop_bottom)},
        .bitDepth = bitDepth,
        .colour = colourOf(frame),
        .filmGrain = decoder.codec_id == AV_CODEC_ID_AV1 && (decoder.properties & FF_CODEC_PROPERTY_FILM_GRAIN) != 0};
}

// The frame here carries properties only and has no pixel buffers. An unset pixel format has no
// bit depth, so it ends as nullopt.
std::optional<Stream> streamOf(const AVCodecContext& decoder) {
    const AvFrame frame(av_frame_alloc());
    if (!frame) return std::nullopt;
    frame->format = decoder.pix_fmt;
    // The larger of the two sizes keeps the crop below from going negative when the coded size is
    // not set or is the smaller one.
    frame->width = std::max(decoder.coded_width, decoder.width);
    frame->height = std::max(decoder.coded_height, decoder.height);
    frame->crop_right = frame->width - decoder.width;
    frame->crop_bottom = frame->height - decoder.height;
    frame->color_primaries = decoder.color_primaries;
    frame->color_trc = decoder.color_trc;
    frame->colorspace = decoder.colorspace;
    frame->color_range = decoder.color_range;
    return streamOf(decoder, *frame);
}

std::vector<Payload> payloadsOf(const AVCodecContext& decoder, const AVFrame& frame) {
    std::vector<Payload> payloads;
    // H.264 pictures get this payload even when progressive; the two below appear only if the
    // frame carries their side data.
    if (decoder.codec_id == AV_CODEC_ID_H264) {
        payloads.push_back(Payload::Of(v4l2::METADATA_INTERLACE, interlaceOf(frame)));
    }
    if (const auto display = sideData<AVMasteringDisplayMetadata>(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA)) {
        const MasteringSyntax& syntax = decoder.codec_id == AV_CODEC_ID_AV1 ? kAv1Mastering : kSeiMastering;
        payloads.push_back(Payload::Of(v4l2::METADATA_SEI_MASTERING_DISPLAY_COLOUR, toPayload(*display, syntax)));
    }
    if (const auto light = sideData<AVContentLightMetadata>(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL)) {
        const v4l2::MetaContentLightLevel level{.maxFall = static_cast<uint16_t>(light->MaxFALL),
                                                .maxCll = static_cast<uint16_t>(light->MaxCLL)};
        payloads.push_back(Payload::Of(v4l2::METADATA_SEI_CONTENT_LIGHT_LEVEL, level));
    }
    return payloads;
}

PictureType pictureTypeOf(AVPictureType type) {
    if (type == AV_PICTURE_TYPE_I) return PictureType::Key;
    return type == AV_PICTURE_TYPE_B ? PictureType::B : PictureType::P;
}

}  // namespace kv2::emulator
