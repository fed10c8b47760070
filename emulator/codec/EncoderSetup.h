// From the device's controls to the options of x264 and x265.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine.h"
#include "Libav.h"

namespace kv2::emulator {

/// An open encoder for frames like this one, or null. It makes key frames only where it is told to, and its packets
/// hold neither the sequence header nor access-unit delimiters.
CodecContext openEncoder(const RawFrame& frame, int threads);

/// With the level and tier that the controls ask for.
std::vector<uint8_t> sequenceHeaderOf(const AVCodecContext& encoder, const ControlValues& controls);

/// Whether the profile allows nothing but key frames, or the format is for images.
bool codesStillPictures(const RawFrame& frame);

/// How many frames go in after a frame before the encoder begins to code that one.
uint32_t lookaheadOf(const RawFrame& frame);

/// Changes the bitrate of an H.264 encoder that was opened with one, from the next frame that it begins to code.
/// To be called for every frame.
void changeBitrate(AVCodecContext& encoder, int32_t bitrate);

}  // namespace kv2::emulator
