#pragma once

#include "Engine.h"
#include "Libav.h"

namespace kv2::emulator {

/// Takes pixels out of clients' buffers in the size and format that one encoder wants. YUV of that size and depth is
/// copied once; anything else then passes through libswscale.
class FrameReader {
public:
    /// The part `rect` of an image, padded to `width` by `height`, and then scaled to the encoder's size. The frame
    /// stays the reader's and is used again; null when memory runs out.
    AVFrame* read(const Image<const uint8_t>& image, const Rect& rect, uint32_t width, uint32_t height,
                  const AVCodecContext& encoder);

private:
    AVFrame* convert(const AVCodecContext& encoder);

    AvFrame mCopy;
    AvFrame mConverted;
    Scaler mScaler;
};

}  // namespace kv2::emulator
