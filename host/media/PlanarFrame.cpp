/*
 * Copies pictures between frames with interleaved chroma and tightly packed planes. Both
 * directions take their rows from visibleRows(), luma first and then chroma, and derive the start
 * of each plane from those rows. The sample size selects the 8-bit or the 16-bit copy loop, and
 * planarSize() gives the byte count on which both directions rely.
 */
#include "PlanarFrame.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Failure.h"
#include "KV2Utils.h"
#include "PixFormat.h"

namespace kv2::host {
namespace {

// Samples are copied in the machine's own byte order, which matches the files' little-endian words
// only on such a machine.
static_assert(std::endian::native == std::endian::little);

using Rows = std::vector<std::span<uint8_t>>;

/// P010 keeps a value in the high bits of its word.
template <class Sample>
constexpr int kPadding = sizeof(Sample) == 1 ? 0 : 6;

// memcpy, because a byte pointer need not be aligned for a 16-bit word. `index` counts samples,
// not bytes.
template <class Sample>
Sample load(const uint8_t* samples, size_t index) {
    Sample sample;
    std::memcpy(&sample, samples + index * sizeof(Sample), sizeof(Sample));
    return sample;
}

template <class Sample>
void store(uint8_t* samples, size_t index, int value) {
    const auto sample = static_cast<Sample>(value);
    std::memcpy(samples + index * sizeof(Sample), &sample, sizeof(Sample));
}

/// Where the planes of a picture begin.
template <class Byte>
struct Planes {
    // For 5x3 pixels of 8 bits there are 3 luma rows of 5 bytes and 2 chroma rows of 6. U then
    // begins at 15 and V at 15 + 2 * 6 / 2 = 21. `rows` must not be empty.
    Planes(std::span<Byte> all, const Rows& rows, size_t height)
        : y(all.data()), u(y + height * rows.front().size()), v(u + (rows.size() - height) * rows.back().size() / 2) {}

    Byte* y;
    Byte* u;
    Byte* v;
};

// `to` is a copy, so its pointers can move on row by row. A 10-bit word of 32768 becomes 32768 >>
// 6 = 512.
template <class Sample>
void split(const Rows& rows, size_t height, Planes<uint8_t> to) {
    for (std::span<const uint8_t> row : std::span(rows).first(height)) {
        for (size_t x = 0; x < row.size() / sizeof(Sample); ++x) {
            store<Sample>(to.y, x, load<Sample>(row.data(), x) >> kPadding<Sample>);
        }
        // In bytes, since the plane pointers are byte pointers whatever the sample size.
        to.y += row.size();
    }
    for (std::span<const uint8_t> row : std::span(rows).subspan(height)) {
        // Counts pairs of U and V: a 10-bit row of 12 bytes has 6 words and so 3 pairs.
        for (size_t x = 0; x < row.size() / sizeof(Sample) / 2; ++x) {
            store<Sample>(to.u, x, load<Sample>(row.data(), 2 * x) >> kPadding<Sample>);
            store<Sample>(to.v, x, load<Sample>(row.data(), 2 * x + 1) >> kPadding<Sample>);
        }
        to.u += row.size() / 2;
        to.v += row.size() / 2;
    }
}

// The reverse of split(): 512 << 6 gives 32768 again. The largest 10-bit value, 1023, becomes
// 65472 and still fits the word.
template <class Sample>
void interleave(Planes<const uint8_t> from, const Rows& rows, size_t height) {
    for (std::span<uint8_t> row : std::span(rows).first(height)) {
        for (size_t x = 0; x < row.size() / sizeof(Sample); ++x) {
            store<Sample>(row.data(), x, load<Sample>(from.y, x) << kPadding<Sample>);
        }
        from.y += row.size();
    }
    for (std::span<uint8_t> row : std::span(rows).subspan(height)) {
        for (size_t x = 0; x < row.size() / sizeof(Sample) / 2; ++x) {
            // U goes first in each pair. NV21 has V first, which is why visibleRows() refuses it.
            store<Sample>(row.data(), 2 * x, load<Sample>(from.u, x) << kPadding<Sample>);
            store<Sample>(row.data(), 2 * x + 1, load<Sample>(from.v, x) << kPadding<Sample>);
        }
        from.u += row.size() / 2;
        from.v += row.size() / 2;
    }
}

// The stride counts pixels: 3840 bytes per line at a stride of 1920 mean two bytes per sample,
// 1920 bytes mean one.
size_t bytesPerSample(const KV2Buffer::Graphic& frame) {
    return frame.layout().bytesPerLine > frame.stride() ? sizeof(uint16_t) : sizeof(uint8_t);
}

Rows visibleRows(const KV2Buffer::Graphic& frame) {
    const C2Rect& area = frame.crop();
    Rows rows = frame.rows(area);
    // Rejecting empty rows here is what lets Planes use the first and the last row unchecked.
    if (rows.empty() || frame.layout().chromaOffset == 0 || frame.format() == PixFormat::NV21) {
        throw Failure(formatText("cannot reach %ux%u pixels in a %ux%u %s frame", area.width, area.height,
                                 frame.width(), frame.height(), PixFormat::Str(frame.format())));
    }
    return rows;
}

}  // namespace

size_t planarSize(const KV2Buffer::Graphic& frame) {
    const size_t width = frame.crop().width;
    const size_t height = frame.crop().height;
    // Chroma rounds up for odd sizes: 5x3 pixels take 15 + 2 * 3 * 2 = 27 samples, so 27 bytes at
    // 8 bits and 54 at 10.
    return (width * height + 2 * divideRoundingUp(width, 2) * divideRoundingUp(height, 2)) * bytesPerSample(frame);
}

void readPlanar(const KV2Buffer::Graphic& frame, std::vector<uint8_t>& planes) {
    const Rows rows = visibleRows(frame);
    const size_t height = frame.crop().height;
    // Must come before the plane pointers are taken, because resizing can move the storage. A
    // vector that is passed in again keeps its capacity.
    planes.resize(planarSize(frame));
    (bytesPerSample(frame) == 1 ? split<uint8_t> : split<uint16_t>)(rows, height, {planes, rows, height});
}

void writePlanar(std::span<const uint8_t> planes, const KV2Buffer::Graphic& frame) {
    const Rows rows = visibleRows(frame);
    const size_t height = frame.crop().height;
    // interleave() takes its lengths from the frame alone, so a shorter input would be read past
    // its end.
    if (planes.size() != planarSize(frame)) throw Failure("a picture does not fit the size and format of its frame");
    (bytesPerSample(frame) == 1 ? interleave<uint8_t> : interleave<uint16_t>)({planes, rows, height}, rows, height);
}

}  // namespace kv2::host
