/*
 * Answers questions about a pixel format from one constant table. The public functions all look
 * the format up through traitsOf, which makes up a row for an unknown one, so no caller has to
 * handle a failed lookup. A new format needs a row here besides its enumerator; without it, it is
 * called "?", counts as uncompressed and has no layout.
 */
#include "PixFormat.h"

#include <algorithm>
#include <array>

namespace kv2::PixFormat {
namespace {

struct Traits {
    uint32_t format;
    const char* name;
    bool compressed;
    uint32_t storedLike;  ///< a fourcc of the same layout; 0 for a format that only stands for others
};

// Compressed rows borrow the layout of a plain format: NV12_PKCM is laid out as NV12, and
// TP10_PKCM as P010.
constexpr std::array kFormats = std::to_array<Traits>({
    {RGBA8888, "RGBA8888", false, V4L2_PIX_FMT_RGBA32},
    {IMPLEMENTATION_DEFINED, "IMPLEMENTATION_DEFINED", false, 0},
    {YUV420_FLEXIBLE, "YUV420_FLEXIBLE", false, 0},
    {RGBA1010102, "RGBA1010102", false, V4L2_PIX_FMT_RGBA32},
    {P010, "P010", false, V4L2_PIX_FMT_P010},
    {NV12_GENERIC, "NV12_GENERIC", false, 0},
    {NV21, "NV21", false, V4L2_PIX_FMT_NV21},
    {NV12_FLEX, "NV12_FLEX", false, V4L2_PIX_FMT_NV12},
    {NV12_PKCM_FLEX, "NV12_PKCM_FLEX", true, V4L2_PIX_FMT_NV12},
    {NV12_PKCM_FLEX_2, "NV12_PKCM_FLEX_2", true, V4L2_PIX_FMT_NV12},
    {NV12_PKCM_FLEX_4, "NV12_PKCM_FLEX_4", true, V4L2_PIX_FMT_NV12},
    {NV12_PKCM_FLEX_8, "NV12_PKCM_FLEX_8", true, V4L2_PIX_FMT_NV12},
    {NV12_FLEX_2, "NV12_FLEX_2", false, V4L2_PIX_FMT_NV12},
    {NV12_FLEX_4, "NV12_FLEX_4", false, V4L2_PIX_FMT_NV12},
    {NV12_FLEX_8, "NV12_FLEX_8", false, V4L2_PIX_FMT_NV12},
    {YV12, "YV12", false, 0},
    {NV12, "NV12", false, V4L2_PIX_FMT_NV12},
    {NV12_PKCM, "NV12_PKCM", true, V4L2_PIX_FMT_NV12},
    {TP10_PKCM, "TP10_PKCM", true, V4L2_PIX_FMT_P010},
    {RGBA8888_PKCM, "RGBA8888_PKCM", true, V4L2_PIX_FMT_RGBA32},
    {RGBA1010102_PKCM, "RGBA1010102_PKCM", true, V4L2_PIX_FMT_RGBA32},
});

// Returns a copy, since the row for an unknown format is a temporary.
Traits traitsOf(uint32_t format) {
    const auto* found = std::ranges::find(kFormats, format, &Traits::format);
    return found != kFormats.end() ? *found : Traits{format, "?", false, 0};
}

}  // namespace

const char* Str(uint32_t format) {
    return traitsOf(format).name;
}

bool IsCompressed(uint32_t format) {
    return traitsOf(format).compressed;
}

v4l2::FrameLayout Layout(uint32_t format, uint32_t width, uint32_t height) {
    // For YV12 or an unknown format this passes fourcc 0, the case with an all-zero layout.
    return v4l2::FrameLayout::Of(traitsOf(format).storedLike, width, height);
}

}  // namespace kv2::PixFormat
