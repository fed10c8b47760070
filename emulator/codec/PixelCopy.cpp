/*
 * Moves pixels between a frame with separate planes and an image whose two chroma planes are
 * interleaved, row by row. `writeImage` and `readImage` pick `EightBit` or `TenBit` from the
 * frame's format, and the row templates take sample type, shuffles and shift from that choice.
 * Luma passes through `Copy`; chroma passes through `Interleave` on the way out and `Split` on the
 * way back, after which `extendEdges` fills what the rectangle left open. RGBA is read but not
 * written. No state is kept, and both buffers must already have the size needed.
 */
#include "PixelCopy.h"

#include <cstring>
#include <utility>

namespace kv2::emulator {
namespace {

/// Rows are moved sixteen bytes at a time, in a form that is SIMD code at every level of optimisation.
constexpr size_t kVectorSize = 16;

struct EightBit {
    using Sample = uint8_t;
    using Vector = uint8_t __attribute__((vector_size(kVectorSize)));
    static constexpr int kShift = 0;

    // Gives a0 b0 up to a7 b7, and `ZipHigh` gives a8 b8 up to a15 b15; indices from 16 on select
    // from `b`. `Even` and `Odd` undo the pair.
    static Vector ZipLow(Vector a, Vector b) {
        return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    }
    static Vector ZipHigh(Vector a, Vector b) {
        return __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    }
    static Vector Even(Vector a, Vector b) {
        return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    }
    static Vector Odd(Vector a, Vector b) {
        return __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    }
};

struct TenBit {
    using Sample = uint16_t;
    using Vector = uint16_t __attribute__((vector_size(kVectorSize)));
    /// P010 has the value in the high bits of a word, libavcodec in the low bits.
    static constexpr int kShift = 6;

    static Vector ZipLow(Vector a, Vector b) { return __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11); }
    static Vector ZipHigh(Vector a, Vector b) { return __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15); }
    static Vector Even(Vector a, Vector b) { return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14); }
    static Vector Odd(Vector a, Vector b) { return __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15); }
};

template <typename T>
T load(const uint8_t* from) {
    // Goes through memcpy because a row, above all one inside a cropped rectangle, need not be
    // aligned for T.
    T value;
    std::memcpy(&value, from, sizeof(T));
    return value;
}

template <typename T>
void store(uint8_t* to, T value) {
    std::memcpy(to, &value, sizeof(T));
}

/// The operations on one row. `size` is the length in bytes of a planar row; nothing beyond it is touched.
template <typename Depth>
struct Rows {
    using Sample = typename Depth::Sample;
    using Vector = typename Depth::Vector;
    static constexpr int kShift = Depth::kShift;

    template <typename Shift>
    static void Copy(uint8_t* to, const uint8_t* from, size_t size, Shift shift) {
        if constexpr (kShift == 0) {
            std::memcpy(to, from, size);
        } else {
            size_t i = 0;
            for (; i + kVectorSize <= size; i += kVectorSize) store<Vector>(to + i, shift(load<Vector>(from + i)));
            // A 10-bit row of 1366 samples has 2732 bytes: 170 vectors move 2720, and this loop
            // the last 6 samples. A shifted sample is promoted to int, so `Sample` is named to
            // store two bytes again.
            for (; i < size; i += sizeof(Sample)) store<Sample>(to + i, shift(load<Sample>(from + i)));
        }
    }

    static void Interleave(uint8_t* to, const uint8_t* first, const uint8_t* second, size_t size) {
        size_t i = 0;
        // `size` counts the bytes of one chroma row, so `to` receives twice as many: 16 bytes of
        // each plane fill 32. At 10 bits, 1023 is stored as 65472.
        for (; i + kVectorSize <= size; i += kVectorSize) {
            const Vector a = load<Vector>(first + i) << kShift;
            const Vector b = load<Vector>(second + i) << kShift;
            store(to + 2 * i, Depth::ZipLow(a, b));
            store(to + 2 * i + kVectorSize, Depth::ZipHigh(a, b));
        }
        for (; i < size; i += sizeof(Sample)) {
            store<Sample>(to + 2 * i, load<Sample>(first + i) << kShift);
            store<Sample>(to + 2 * i + sizeof(Sample), load<Sample>(second + i) << kShift);
        }
    }

    static void Split(uint8_t* first, uint8_t* second, const uint8_t* from, size_t size) {
        size_t i = 0;
        for (; i + kVectorSize <= size; i += kVectorSize) {
            // The lanes are unsigned, so zeros enter at the top: 65472 becomes 1023 again, and the
            // low six bits of a 10-bit word are dropped.
            const Vector a = load<Vector>(from + 2 * i) >> kShift;
            const Vector b = load<Vector>(from + 2 * i + kVectorSize) >> kShift;
            store(first + i, Depth::Even(a, b));
            store(second + i, Depth::Odd(a, b));
        }
        for (; i < size; i += sizeof(Sample)) {
            store<Sample>(first + i, load<Sample>(from + 2 * i) >> kShift);
            store<Sample>(second + i, load<Sample>(from + 2 * i + sizeof(Sample)) >> kShift);
        }
    }
};

uint8_t* rowOf(const AVFrame& frame, int plane, size_t y) {
    // The product is formed as a signed number, since libavcodec allows a negative `linesize` for
    // frames stored bottom up.
    return frame.data[plane] + static_cast<std::ptrdiff_t>(y) * frame.linesize[plane];
}

/// The planes of a frame in the order in which an image interleaves them.
std::pair<int, int> chromaPlanesOf(uint32_t fourcc) {
    // NV21 stores Cr ahead of Cb, so plane 2 comes first; any other fourcc gets plane 1 first.
    return fourcc == V4L2_PIX_FMT_NV21 ? std::pair{2, 1} : std::pair{1, 2};
}

template <typename Depth>
void writeYuv(const AVFrame& frame, const Image<uint8_t>& image) {
    const size_t width = frame.width;
    const size_t height = frame.height;
    const size_t stride = image.layout.bytesPerLine;
    constexpr size_t kSampleSize = sizeof(typename Depth::Sample);

    for (size_t y = 0; y < height; ++y) {
        Rows<Depth>::Copy(&image.memory[y * stride], rowOf(frame, 0, y), width * kSampleSize,
                          [](auto samples) { return samples << Depth::kShift; });
    }
    const auto [first, second] = chromaPlanesOf(image.fourcc);
    // Chroma is rounded up so that an odd last column or row keeps its colour: 1079 rows of luma
    // have 540 of chroma. A width of 5 gives 3 pairs, one sample more than the luma row.
    for (size_t y = 0; y < (height + 1) / 2; ++y) {
        Rows<Depth>::Interleave(&image.memory[image.layout.chromaOffset + y * stride], rowOf(frame, first, y),
                                rowOf(frame, second, y), (width + 1) / 2 * kSampleSize);
    }
}

/// Fills a plane whose top left `width` by `height` pixels are set, from their edges.
void extendEdges(AVFrame& frame, int plane, size_t pixelSize, size_t width, size_t height) {
    const size_t subsampling = plane == 0 ? 1 : 2;
    const size_t filled = width / subsampling * pixelSize;
    const size_t filledRows = height / subsampling;
    const size_t rowSize = frame.width / subsampling * pixelSize;
    for (size_t y = 0; y < filledRows; ++y) {
        uint8_t* row = rowOf(frame, plane, y);
        // Must run from left to right: each byte repeats the one a pixel earlier, which may itself
        // just have been filled. With 1918 of 1920 luma columns set at 8 bits, bytes 1918 and 1919
        // both take the value of byte 1917. At least one pixel must be set already.
        for (size_t i = filled; i < rowSize; ++i) row[i] = row[i - pixelSize];
    }
    // Comes after the columns, so that the copied rows are complete and the corner takes the last
    // pixel of the rectangle.
    for (size_t y = filledRows; y < frame.height / subsampling; ++y) {
        std::memcpy(rowOf(frame, plane, y), rowOf(frame, plane, y - 1), rowSize);
    }
}

template <typename Depth>
void readYuv(const Image<const uint8_t>& image, const Rect& rect, AVFrame& frame) {
    const size_t stride = image.layout.bytesPerLine;
    constexpr size_t kSampleSize = sizeof(typename Depth::Sample);

    const auto luma = image.memory.subspan(rect.top * stride + rect.left * kSampleSize);
    for (size_t y = 0; y < rect.height; ++y) {
        Rows<Depth>::Copy(rowOf(frame, 0, y), &luma[y * stride], rect.width * kSampleSize,
                          [](auto samples) { return samples >> Depth::kShift; });
    }
    // The origin may be odd although the size is even. `left / 2 * 2` goes back to the start of a
    // pair, so that Cb and Cr are not swapped: a left of 5 starts at sample 4, the pair shared by
    // pixels 4 and 5.
    const auto chroma =
        image.memory.subspan(image.layout.chromaOffset + rect.top / 2 * stride + rect.left / 2 * 2 * kSampleSize);
    const auto [first, second] = chromaPlanesOf(image.fourcc);
    for (size_t y = 0; y < rect.height / 2; ++y) {
        Rows<Depth>::Split(rowOf(frame, first, y), rowOf(frame, second, y), &chroma[y * stride],
                           rect.width / 2 * kSampleSize);
    }
    for (const int plane : {0, 1, 2}) extendEdges(frame, plane, kSampleSize, rect.width, rect.height);
}

void readRgba(const Image<const uint8_t>& image, const Rect& rect, AVFrame& frame) {
    const size_t stride = image.layout.bytesPerLine;
    const size_t pixelSize = v4l2::FrameLayout::BytesPerPixel(image.fourcc);
    const auto pixels = image.memory.subspan(rect.top * stride + rect.left * pixelSize);
    for (size_t y = 0; y < rect.height; ++y) {
        // The bytes keep their order; no channels are swapped.
        std::memcpy(rowOf(frame, 0, y), &pixels[y * stride], rect.width * pixelSize);
    }
    extendEdges(frame, 0, pixelSize, rect.width, rect.height);
}

}  // namespace

void writeImage(const AVFrame& frame, const Image<uint8_t>& image) {
    if (frame.format == AV_PIX_FMT_YUV420P10) return writeYuv<TenBit>(frame, image);
    writeYuv<EightBit>(frame, image);
}

AVPixelFormat frameFormatOf(uint32_t fourcc) {
    // The size of a pixel in the first plane tells the depth: one byte is 8-bit, two bytes are
    // 10-bit, and every other size is taken as RGBA.
    switch (v4l2::FrameLayout::BytesPerPixel(fourcc)) {
        case sizeof(EightBit::Sample): return AV_PIX_FMT_YUV420P;
        case sizeof(TenBit::Sample): return AV_PIX_FMT_YUV420P10;
        default: return AV_PIX_FMT_RGBA;
    }
}

void readImage(const Image<const uint8_t>& image, const Rect& rect, AVFrame& frame) {
    // The frame's format decides, not the image's fourcc, so the frame must have been set up with
    // `frameFormatOf` of that fourcc.
    if (frame.format == AV_PIX_FMT_RGBA) return readRgba(image, rect, frame);
    if (frame.format == AV_PIX_FMT_YUV420P10) return readYuv<TenBit>(image, rect, frame);
    readYuv<EightBit>(image, rect, frame);
}

}  // namespace kv2::emulator
