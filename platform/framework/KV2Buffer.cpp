#include "KV2Buffer.h"

#include <algorithm>
#include <cinttypes>

#include "KV2Utils.h"
#include "PixFormat.h"

namespace kv2 {
namespace {

constexpr std::string_view kOutputFenceKey = "output-fence";
constexpr size_t kMaxDescriptionLength = 127;

KV2Status setWithin(uint32_t& dimension, uint32_t value, uint32_t limit) {
    if (value == 0 || value > limit) return KV2_BAD_VALUE;
    dimension = value;
    return KV2_OK;
}

}  // namespace

KV2Status KV2Buffer::Linear::setRange(uint32_t offset, uint32_t size) {
    if (uint64_t{offset} + size > capacity()) return KV2_BAD_VALUE;
    mOffset = offset;
    mSize = size;
    return KV2_OK;
}

std::span<uint8_t> KV2Buffer::Linear::content() const {
    const Mapping mapping = map();
    return mapping.valid() ? mapping.bytes().subspan(mOffset, mSize) : std::span<uint8_t>();
}

KV2Buffer::Graphic::Geometry KV2Buffer::Graphic::Geometry::Of(uint32_t format, uint32_t width, uint32_t height) {
    return {format, width, height, PixFormat::Layout(format, width, height)};
}

KV2Buffer::Graphic::Graphic(DmaBuffer& memory, const Geometry& geometry)
    : Block(memory),
      mGeometry(geometry),
      mCrop{.width = geometry.width, .height = geometry.height},
      mFrameWidth(geometry.width),
      mFrameHeight(geometry.height) {}

KV2Status KV2Buffer::Graphic::setFrameWidth(uint32_t width) {
    return setWithin(mFrameWidth, width, stride());
}

KV2Status KV2Buffer::Graphic::setFrameHeight(uint32_t height) {
    return setWithin(mFrameHeight, height, scanline());
}

std::vector<std::span<uint8_t>> KV2Buffer::Graphic::rows(const C2Rect& area) const {
    const v4l2::FrameLayout& frame = layout();
    const std::span<uint8_t> memory = map().bytes();
    if (frame.stride == 0 || uint64_t{area.left} + area.width > frame.stride ||
        uint64_t{area.top} + area.height > frame.scanlines || uint64_t{offset()} + frame.size > memory.size()) {
        return {};
    }

    std::vector<std::span<uint8_t>> found;
    const size_t bytesPerSample = frame.bytesPerLine / frame.stride;
    const auto addPlane = [&](size_t start, size_t left, size_t top, size_t width, size_t height) {
        for (size_t row = top; row < top + height; ++row) {
            found.push_back(memory.subspan(offset() + start + row * frame.bytesPerLine + left * bytesPerSample,
                                           width * bytesPerSample));
        }
    };
    addPlane(0, area.left, area.top, area.width, area.height);
    if (frame.chromaOffset != 0) {
        addPlane(frame.chromaOffset, area.left & ~1U, area.top / 2, roundUp(area.width, 2),
                 divideRoundingUp(area.height, 2));
    }
    return found;
}

KV2Buffer::KV2Buffer(std::unique_ptr<DmaBuffer> memory, std::shared_ptr<BufferRecycler> recycler)
    : mMemory(std::move(memory)), mRecycler(std::move(recycler)), mLinear(std::in_place, *mMemory) {}

KV2Buffer::KV2Buffer(std::unique_ptr<DmaBuffer> memory, const Graphic::Geometry& geometry,
                     std::shared_ptr<BufferRecycler> recycler)
    : mMemory(std::move(memory)), mRecycler(std::move(recycler)), mGraphic(std::in_place, *mMemory, geometry) {}

KV2Buffer::~KV2Buffer() {
    if (mRecycler) mRecycler->recycle(std::move(mMemory));
}

void KV2Buffer::addInfo(std::shared_ptr<C2Info> info, bool replace) {
    const auto hasSameIndex = [&info](const auto& other) { return other && info && other->index() == info->index(); };
    const auto earlier = replace ? std::ranges::find_if(mInfos, hasSameIndex) : mInfos.end();
    if (earlier != mInfos.end()) {
        *earlier = std::move(info);
    } else {
        mInfos.push_back(std::move(info));
    }
}

std::shared_ptr<C2Info> KV2Buffer::getInfo(C2Param::Index index) const {
    const auto found =
        std::ranges::find_if(mInfos, [index](const auto& info) { return info && info->index() == index; });
    return found != mInfos.end() ? *found : nullptr;
}

void KV2Buffer::setOutputFenceFd(std::shared_ptr<OutputFenceHolder> fences) {
    mItems.erase(kOutputFenceKey);
    mItems.emplace(kOutputFenceKey, std::move(fences));
}

std::shared_ptr<OutputFenceHolder> KV2Buffer::outputFenceFd() const {
    return mItems.getStorable<OutputFenceHolder>(kOutputFenceKey);
}

std::string KV2Buffer::AsString() const {
    std::string text = formatText("uid %" PRIu64 " frame %" PRIu64 " ts %" PRId64 " flags %#" PRIx64, uid(),
                                  mInputIndex, mTimestamp, mFlags);
    if (mLinear) {
        text += formatText(" fd %d bytes %u+%u of %u", mLinear->fd(), mLinear->offset(), mLinear->size(),
                           mLinear->capacity());
    } else if (mGraphic) {
        text += formatText(" fd %d %ux%u %s", mGraphic->fd(), mGraphic->width(), mGraphic->height(),
                           PixFormat::Str(mGraphic->format()));
    }
    return text.substr(0, kMaxDescriptionLength);
}

}  // namespace kv2
