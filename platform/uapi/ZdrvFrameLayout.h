// How the driver expects a raw frame to lie in memory. Whoever allocates frames for it follows the same rule.
#pragma once

#include <cstdint>

#include "ZdrvControls.h"

namespace kv2::v4l2 {

/// A frame is one allocation: `scanlines` rows of luma (or RGBA), then for 4:2:0 formats half as many rows of
/// interleaved chroma with the same stride. The compressed layouts are stored like their linear twins.
struct FrameLayout {
    static constexpr uint32_t kStrideAlignment = 128;
    static constexpr uint32_t kScanlineAlignment = 32;
    static constexpr uint32_t kSizeAlignment = 4096;
    /// Up to this width and height every size below fits 32 bits.
    static constexpr uint32_t kMaxDimension = 16384;

    uint32_t stride = 0;  ///< in pixels
    uint32_t scanlines = 0;
    uint32_t bytesPerLine = 0;
    uint32_t chromaOffset = 0;  ///< 0 for RGBA
    uint32_t size = 0;

    static constexpr uint32_t AlignedWidth(uint32_t width) { return Align(width, kStrideAlignment); }
    static constexpr uint32_t AlignedHeight(uint32_t height) { return Align(height, kScanlineAlignment); }

    /// The bytes of one pixel in the first plane; 0 for anything but a raw format of this driver.
    static constexpr uint32_t BytesPerPixel(uint32_t fourcc) {
        switch (fourcc) {
            case V4L2_PIX_FMT_NV12:
            case V4L2_PIX_FMT_NV21:
            case V4L2_PIX_FMT_ZDRV_NV12_PKCM: return 1;
            case V4L2_PIX_FMT_P010:
            case V4L2_PIX_FMT_ZDRV_TP10_PKCM: return 2;
            case V4L2_PIX_FMT_RGBA32:
            case V4L2_PIX_FMT_ZDRV_RGBA_PKCM: return 4;
            default: return 0;
        }
    }

    /// All zero for an unknown format or an impossible size.
    static constexpr FrameLayout Of(uint32_t fourcc, uint32_t width, uint32_t height) {
        const uint32_t bytesPerPixel = BytesPerPixel(fourcc);
        if (bytesPerPixel == 0 || width > kMaxDimension || height > kMaxDimension) return {};

        FrameLayout layout{.stride = AlignedWidth(width), .scanlines = AlignedHeight(height)};
        layout.bytesPerLine = layout.stride * bytesPerPixel;
        const uint32_t firstPlane = layout.bytesPerLine * layout.scanlines;
        const bool hasChroma = fourcc != V4L2_PIX_FMT_RGBA32 && fourcc != V4L2_PIX_FMT_ZDRV_RGBA_PKCM;
        layout.chromaOffset = hasChroma ? firstPlane : 0;
        layout.size = Align(firstPlane + layout.chromaOffset / 2, kSizeAlignment);
        return layout;
    }

private:
    static constexpr uint32_t Align(uint32_t value, uint32_t to) { return (value + to - 1) / to * to; }
};

}  // namespace kv2::v4l2
