#include "KV2ImageConverter.h"

#include "KV2Utils.h"

namespace kv2 {
namespace {

using Format = KV2ImageConverter::Format;

bool isUsable(const Format& format) {
    return format.kind == KV2ImageConverter::Color::Gray8 && format.width > 0 && format.height > 0 &&
           format.stride >= format.width;
}

uint64_t bytesOf(const Format& format) {
    return uint64_t{format.stride} * (format.height - 1) + format.width;
}

/// The source samples that one destination sample touches along an axis; never none.
struct Cover {
    uint64_t first;
    uint64_t end;

    Cover(uint64_t position, uint64_t sourceLength, uint64_t destinationLength)
        : first(position * sourceLength / destinationLength),
          end(divideRoundingUp((position + 1) * sourceLength, destinationLength)) {}
};

uint8_t meanOf(std::span<const uint8_t> image, uint32_t stride, Cover columns, Cover rows) {
    uint64_t sum = 0;
    for (uint64_t y = rows.first; y < rows.end; ++y) {
        for (uint64_t x = columns.first; x < columns.end; ++x) sum += image[y * stride + x];
    }
    const uint64_t count = (rows.end - rows.first) * (columns.end - columns.first);
    return static_cast<uint8_t>((sum + count / 2) / count);
}

}  // namespace

KV2ImageConverter::Builder& KV2ImageConverter::Builder::withDestinationFormat(uint32_t width, uint32_t height,
                                                                              uint32_t stride) {
    mDestination = {mDestination.kind, width, height, stride};
    return *this;
}

KV2ImageConverter::Builder& KV2ImageConverter::Builder::withDestinationColor(Color color) {
    mDestination.kind = color;
    return *this;
}

std::unique_ptr<KV2ImageConverter> KV2ImageConverter::Builder::build() const {
    if (!isUsable(mSource) || !isUsable(mDestination)) return nullptr;
    return std::make_unique<KV2ImageConverter>(mSource, mDestination);
}

KV2Status KV2ImageConverter::process(std::span<const uint8_t> source, std::span<uint8_t> destination) const {
    if (source.size() < bytesOf(mSource) || destination.size() < bytesOf(mDestination)) return KV2_BAD_VALUE;
    for (uint64_t y = 0; y < mDestination.height; ++y) {
        const Cover rows(y, mSource.height, mDestination.height);
        for (uint64_t x = 0; x < mDestination.width; ++x) {
            const Cover columns(x, mSource.width, mDestination.width);
            destination[y * mDestination.stride + x] = meanOf(source, mSource.stride, columns, rows);
        }
    }
    return KV2_OK;
}

}  // namespace kv2
