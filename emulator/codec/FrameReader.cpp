/*
 * Turns a client's image into a frame that the encoder can take. `read` copies the wanted part
 * into `mCopy`, and `convert` scales that into `mConverted` only when format or size differ from
 * the encoder's. Both frames and the scaler are kept from call to call, so an unchanged input
 * costs no new setup.
 */
#include "FrameReader.h"

#include "PixelCopy.h"

namespace kv2::emulator {
namespace {

Scaler newScaler(const AVFrame& from, const AVCodecContext& encoder) {
    Scaler scaler(sws_getContext(from.width, from.height, static_cast<AVPixelFormat>(from.format), encoder.width,
                                 encoder.height, encoder.pix_fmt, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr,
                                 nullptr));
    if (!scaler || from.format != AV_PIX_FMT_RGBA) return scaler;

    // RGB is converted by the matrix and to the range that the stream signals; by default limited BT.601.
    constexpr int kNeutralBrightness = 0;
    constexpr int kNeutralGain = 1 << 16;
    // libswscale numbers its matrices like AVCOL_SPC: BT.709 is 1 in both, so the value passes
    // straight through.
    const int* matrix =
        sws_getCoefficients(encoder.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_ITU601 : int{encoder.colorspace});
    // The first `true` marks the RGB input as full range; the output's range follows the encoder.
    sws_setColorspaceDetails(scaler.get(), matrix, true, matrix, encoder.color_range == AVCOL_RANGE_JPEG,
                             kNeutralBrightness, kNeutralGain, kNeutralGain);
    return scaler;
}

/// Gives the frame pixels that nobody else refers to.
bool prepare(AvFrame& frame, AVPixelFormat format, uint32_t width, uint32_t height) {
    // An encoder may still hold a reference to the last frame; writing into it would change a
    // picture that is yet to be coded.
    if (!frame || !av_frame_is_writable(frame.get())) frame = newFrame(format, width, height);
    return frame != nullptr;
}

}  // namespace

AVFrame* FrameReader::read(const Image<const uint8_t>& image, const Rect& rect, uint32_t width, uint32_t height,
                           const AVCodecContext& encoder) {
    const AVPixelFormat format = frameFormatOf(image.fourcc);
    const auto has = [&](int otherFormat, uint32_t otherWidth, uint32_t otherHeight) {
        return otherFormat == format && otherWidth == width && otherHeight == height;
    };
    // `prepare` looks only at ownership, not at size, and the scaler is built for one input. A
    // step from 1920 to 1280 wide therefore drops both frames and the scaler.
    if (mCopy && !has(mCopy->format, mCopy->width, mCopy->height)) *this = {};
    if (!prepare(mCopy, format, width, height)) return nullptr;

    readImage(image, rect, *mCopy);
    return has(encoder.pix_fmt, encoder.width, encoder.height) ? mCopy.get() : convert(encoder);
}

AVFrame* FrameReader::convert(const AVCodecContext& encoder) {
    if (!mScaler) mScaler = newScaler(*mCopy, encoder);
    if (!mScaler || !prepare(mConverted, encoder.pix_fmt, encoder.width, encoder.height)) return nullptr;
    sws_scale(mScaler.get(), mCopy->data, mCopy->linesize, 0, mCopy->height, mConverted->data, mConverted->linesize);
    return mConverted.get();
}

}  // namespace kv2::emulator
