// Infos from a host that cannot be trusted, written into metadata buffers of any size.
#include <algorithm>
#include <optional>

#include "ByteView.h"
#include "FuzzInput.h"
#include "KV2V4L2MetadataTranslator.h"
#include "KV2VendorParams.h"
#include "ZdrvMetadata.h"

namespace kv2::fuzz {
namespace {

using v4l2::MetaBufferHeader;
using v4l2::MetaPayloadHeader;
using Tag = C2VideoBufferTagInfo::input;
using Translator = KV2V4L2MetadataTranslator;

// Must not contain `kTagInputPending`, or the last sub-frame's tag could not be told from the
// earlier ones.
constexpr uint64_t kTag = 0x1234;
/// The buffer's header, a table of two entries and the tag.
constexpr uint32_t kRoomForTag = sizeof(MetaBufferHeader) + 2 * sizeof(MetaPayloadHeader) + sizeof(kTag);

/// What the component has for one input: the host's infos, and a buffer tag of its own.
struct Frame {
    explicit Frame(FuzzInput& in) {
        for (uint32_t left = in.upTo(6); left > 0; --left) {
            std::shared_ptr<C2Info> info = in.info();
            if (!in.oneIn(8)) subscribed.insert(info->index());
            // The map holds one info for each core index, so a later one replaces an earlier one,
            // while the index of the earlier one stays subscribed.
            infos[info->index().coreIndex()] = info;
        }
        // Set last, so that it displaces a tag among the host's infos. `checkTag` counts on
        // finding this value exactly once.
        infos[Tag::kCoreIndex] = Tag::MakeShared({.tag = kTag});
        subscribed.insert(Tag::kIndex);
    }

    Translator::InfoMap infos;
    Translator::IndexSet subscribed;
};

/// The payloads follow the table and one another, aligned, and nothing was written behind them.
void checkLayout(ByteView buffer) {
    const MetaBufferHeader header = buffer.read<MetaBufferHeader>().value();
    // Sums are kept in 64 bits because count, offset and size are 32-bit numbers: 0xFFFFFFF0 plus
    // 0x20 would wrap to 0x10 and pass as a small end.
    uint64_t end = sizeof(header) + uint64_t{header.count} * sizeof(MetaPayloadHeader);
    for (uint32_t slot = 0; slot < header.count; ++slot) {
        const auto payload = buffer.read<MetaPayloadHeader>(sizeof(header) + slot * sizeof(MetaPayloadHeader)).value();
        require(payload.offset >= end, "a payload overlaps the table or another payload");
        // Offsets count from the start of this sub-frame's part. After a payload that ends at 260,
        // region-of-interest data may start at 512 at the earliest, other data at 260.
        require(payload.offset % (payload.type == v4l2::METADATA_ROI_INFO ? 256 : 4) == 0, "a misaligned payload");
        end = uint64_t{payload.offset} + payload.size;
    }
    require(end <= header.size && header.size <= buffer.size(), "a wrong size in the header");
    // Only valid after the check above, since a subspan may not start beyond the end. The
    // comparison with zeros relies on the caller's buffer having been zero before the translator
    // wrote to it.
    const std::span<const uint8_t> rest = buffer.bytes().subspan(header.size);
    require(std::ranges::equal(rest, std::vector<uint8_t>(rest.size())), "bytes written behind the last payload");
}

void checkTag(Translator& translator, std::span<const uint8_t> buffer, uint64_t expected) {
    Translator::InfoList infos;
    // Reads the part back as an input buffer and without a subscription, so the tag has to survive
    // the whole way through the translator.
    const KV2Status status =
        translator.extract(buffer.data(), static_cast<uint32_t>(buffer.size()), nullptr, &infos, nullptr, true);
    require(status == KV2_OK, "what was written cannot be read");
    const auto isExpected = [expected](const auto& info) {
        const Tag* tag = Tag::From(info.get());
        return tag != nullptr && tag->tag == expected;
    };
    require(std::ranges::count_if(infos, isExpected) == 1, "the buffer tag is missing or wrong");
}

/// Without `subFrames`, as a plain frame.
KV2Status flatten(Translator& translator, Frame& frame, std::span<uint8_t> buffer, bool omitting,
                  std::optional<uint32_t> subFrames, uint32_t stride, uint32_t& used) {
    // Leads to one of four calls, for a plain or a super frame and with or without omission. The
    // forms without omission also report skipped types, which are not examined here.
    auto& [infos, subscribed] = frame;
    if (omitting && subFrames) {
        return translator.flattenSuperFrameOrOmit(buffer, infos, &subscribed, *subFrames, stride, &used);
    }
    if (omitting) return translator.flattenOrOmit(buffer, infos, &subscribed, &used);

    const auto capacity = static_cast<uint32_t>(buffer.size());
    std::vector<C2Param::Type> skipped;
    if (!subFrames) return translator.flatten(buffer.data(), capacity, infos, &subscribed, {}, &skipped, &used);
    return translator.flattenSuperFrame(buffer.data(), capacity, infos, &subscribed, {}, &skipped, *subFrames, stride,
                                        &used);
}

void flattenOneFrame(Translator& translator, FuzzInput& in) {
    const bool omitting = in.oneIn(2);
    std::optional<uint32_t> subFrames;
    // Usually one to four sub-frames, at times any 32-bit number; without a value the frame is a
    // plain one.
    if (in.oneIn(2)) subFrames = in.oneIn(8) ? in.word() : 1 + in.upTo(3);
    const uint32_t count = subFrames.value_or(1);
    const uint32_t stride = in.oneIn(4) ? in.upTo(512) : 8192 - in.upTo(8192);
    // Room for four sub-frames at most, so a huge count cannot exhaust memory and instead asks for
    // more than the buffer holds. The vector starts as zeros, which `checkLayout` needs.
    std::vector<uint8_t> buffer(std::min(count, 4U) * stride);

    Frame frame(in);
    uint32_t used = 0;
    if (flatten(translator, frame, buffer, omitting, subFrames, stride, used) != KV2_OK) {
        // Failure is accepted unless omission was asked for and each sub-frame has room for its
        // tag. The product needs 64 bits: 0x80000 sub-frames of 8192 bytes would come to 0 in 32.
        const bool tagsFit = stride >= kRoomForTag && uint64_t{count} * stride <= buffer.size();
        return require(!omitting || !tagsFit, "a frame failed though its tag would fit");
    }
    require(used <= buffer.size(), "more bytes used than there are");
    // Each sub-frame is a complete metadata buffer with its own header, at a multiple of the
    // stride.
    for (uint32_t i = 0; i < count; ++i) {
        const auto part = ByteView(buffer).part(uint64_t{i} * stride, stride);
        require(part.has_value(), "more sub-frames than fit");
        checkLayout(*part);
        // All sub-frames but the last carry the pending bit: of three, the first two have it and
        // the third has the plain tag. A plain frame counts as the last.
        checkTag(translator, part->bytes(), i + 1 < count ? kTag | v4l2::kTagInputPending : kTag);
    }
}

}  // namespace
}  // namespace kv2::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kv2::fuzz::FuzzInput in(data, size);
    // A translator keeps its saliency converter from frame to frame.
    kv2::fuzz::Translator translator(kv2::ComponentKind::Encoder, "fuzz", 0, "video/avc");
    // Up to three frames share the translator, so that state left by one meets the next; the loop
    // ends early once the input is used up.
    for (int frame = 0; frame < 3 && !in.exhausted(); ++frame) kv2::fuzz::flattenOneFrame(translator, in);
    return 0;
}
