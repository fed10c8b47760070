// What libavcodec knows of a decoded picture, in the device's terms.
#pragma once

#include <optional>
#include <vector>

#include "Emulator.h"
#include "Libav.h"

namespace kv2::emulator {

inline constexpr int kMinDecodedSide = 16;
inline constexpr int kMaxDecodedSide = 8192;

/// Of an uncropped frame. Nothing for what the device cannot represent: 4:4:4, 12 bits, a side too long.
std::optional<Stream> streamOf(const AVCodecContext& decoder, const AVFrame& frame);
/// From the headers alone, for a picture that shows nothing. Its crop is taken to begin at the origin.
std::optional<Stream> streamOf(const AVCodecContext& decoder);

std::vector<Payload> payloadsOf(const AVCodecContext& decoder, const AVFrame& frame);
PictureType pictureTypeOf(AVPictureType type);

}  // namespace kv2::emulator
