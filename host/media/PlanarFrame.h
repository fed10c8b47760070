// Between a graphic buffer and the form that files have: the planes Y, U and V of the visible rectangle without
// padding, 10-bit samples as little-endian words with the value in the low bits.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "KV2Buffer.h"

namespace kv2::host {

/// It touches no pixel.
size_t planarSize(const KV2Buffer::Graphic& frame);

// Each throws Failure for a frame that is not laid out as NV12 or P010, or whose pixels cannot be reached.
void readPlanar(const KV2Buffer::Graphic& frame, std::vector<uint8_t>& planes);
void writePlanar(std::span<const uint8_t> planes, const KV2Buffer::Graphic& frame);

}  // namespace kv2::host
