// The framework's pixel formats, as graphic buffers and the "raw.pixel-format" parameter carry them.
#pragma once

#include <cstdint>

#include "ZdrvFrameLayout.h"

namespace kv2::PixFormat {

enum : uint32_t {
    UNKNOWN = 0,
    RGBA8888 = 0x1,
    IMPLEMENTATION_DEFINED = 0x22,
    YUV420_FLEXIBLE = 0x23,
    RGBA1010102 = 0x2B,
    P010 = 0x36,
    NV12_GENERIC = 0x109,
    NV21 = 0x114,
    NV12_FLEX = 0x125,
    NV12_PKCM_FLEX = 0x126,
    NV12_PKCM_FLEX_2 = 0x128,
    NV12_PKCM_FLEX_4 = 0x129,
    NV12_PKCM_FLEX_8 = 0x130,
    NV12_FLEX_2 = 0x140,
    NV12_FLEX_4 = 0x141,
    NV12_FLEX_8 = 0x142,
    YV12 = 0x32315659,
    NV12 = 0x7FA30C04,
    NV12_PKCM = 0x7FA30C06,
    TP10_PKCM = 0x7FA30C09,
    RGBA8888_PKCM = 0xC2000000,
    RGBA1010102_PKCM = 0xC2000001,
};

/// "?" for a format without a name.
const char* Str(uint32_t format);

bool IsCompressed(uint32_t format);

/// How a frame lies in memory; all zero for a format that no buffer can have.
v4l2::FrameLayout Layout(uint32_t format, uint32_t width, uint32_t height);

}  // namespace kv2::PixFormat
