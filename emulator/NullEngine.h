// The engines that touch no pixel and answer at once, as the script says.
#pragma once

#include "Engine.h"

namespace kv2::emulator {

std::unique_ptr<DecoderEngine> makeNullDecoder(const DecoderSettings& settings);
std::unique_ptr<EncoderEngine> makeNullEncoder();

}  // namespace kv2::emulator
