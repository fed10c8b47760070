// Between the colour descriptions of V4L2 and those of the bitstreams, which are libavcodec's too.
#pragma once

#include "Emulator.h"
#include "Libav.h"

namespace kv2::emulator {

/// Whatever one side has no number for is unspecified on the other.
Colour colourOf(const AVFrame& frame);
void setColour(AVCodecContext& encoder, const Colour& colour);

}  // namespace kv2::emulator
