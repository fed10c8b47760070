// The one copy that a frame's pixels make: between libavcodec's three planes and a client's buffer.
#pragma once

#include "Engine.h"
#include "Libav.h"

namespace kv2::emulator {

/// Writes the whole of an 8-bit or 10-bit 4:2:0 frame to an image of that depth and at least that size.
void writeImage(const AVFrame& frame, const Image<uint8_t>& image);

/// The format in which `readImage` delivers the pixels of a fourcc: planar 4:2:0 of its depth, or RGBA.
AVPixelFormat frameFormatOf(uint32_t fourcc);

/// Reads a rectangle of the image, of even size, into the top left of the frame. Where the frame is larger, the last
/// column and row are repeated.
void readImage(const Image<const uint8_t>& image, const Rect& rect, AVFrame& frame);

}  // namespace kv2::emulator
