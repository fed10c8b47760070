// Metadata buffers from a driver that cannot be trusted.
#include <algorithm>
#include <array>

#include "ByteView.h"
#include "FuzzInput.h"
#include "KV2V4L2MetadataTranslator.h"
#include "MediaTypes.h"
#include "ZdrvMetadata.h"

namespace kv2::fuzz {
namespace {

using v4l2::MetaBufferHeader;
using v4l2::MetaPayloadHeader;
using IndexSet = KV2MetadataTranslator::IndexSet;
using InfoList = KV2MetadataTranslator::InfoList;

// Mostly a type from the list; now and then a number up to 255 above the first, which may have no
// name.
v4l2::MetadataType payloadType(FuzzInput& in) {
    using enum v4l2::MetadataType;
    constexpr v4l2::MetadataType kTypes[] = {
        METADATA_BUFFER_TAG,
        METADATA_DPB_TAG_LIST,
        METADATA_FENCE,
        METADATA_PICTURE_TYPE,
        METADATA_SUBFRAME_OUTPUT,
        METADATA_FRAME_RESOLUTION,
        METADATA_MAX_NUM_REORDER_FRAMES,
        METADATA_LTR_MARK_USE_DETAILS,
        METADATA_SEQ_HEADER_NAL,
        METADATA_DPB_LUMA_CHROMA_MISR,
        METADATA_OPB_LUMA_CHROMA_MISR,
        METADATA_INTERLACE,
        METADATA_TIMESTAMP,
        METADATA_CONCEALED_MB_COUNT,
        METADATA_HISTOGRAM_INFO,
        METADATA_SEI_MASTERING_DISPLAY_COLOUR,
        METADATA_SEI_CONTENT_LIGHT_LEVEL,
        METADATA_HDR10PLUS,
        METADATA_DOLBY_RPU,
        METADATA_ENC_QP_METADATA,
        METADATA_DEC_QP_METADATA,
        METADATA_TRANSCODER_STATS,
    };
    return in.oneIn(16) ? v4l2::MetadataType{kTypes[0] + in.upTo(UINT8_MAX)} : in.pick(kTypes);
}

/// The lengths that some type needs, and those beside them.
uint32_t payloadSize(FuzzInput& in) {
    constexpr uint32_t kSizes[] = {4, 8, 20, 24, 128, 152, 4096};
    if (in.oneIn(4)) return in.upTo(200);
    const uint32_t size = in.pick(kSizes);
    // A quarter of the listed sizes move by at most one, so 24 may become 23 or 25, to probe the
    // checks of a payload's length.
    return in.oneIn(4) ? size + in.upTo(2) - 1 : size;
}

/// A well-formed buffer, but for the odd count, size or offset, or a missing end.
std::vector<uint8_t> makeBuffer(FuzzInput& in) {
    const uint32_t count = in.upTo(12);
    std::vector<uint8_t> buffer(sizeof(MetaBufferHeader) + count * sizeof(MetaPayloadHeader));
    // The table is reserved for the real `count`, while the header may claim any number of
    // entries.
    MutableByteView(buffer).write(0, MetaBufferHeader{.count = in.oneIn(16) ? in.word() : count});

    for (uint32_t slot = 0; slot < count; ++slot) {
        // Payloads are appended without padding, so one of 23 bytes leaves the next at an
        // unaligned offset. The header is built before the insert, while the buffer's size is
        // still this payload's offset.
        const std::vector<uint8_t> payload = in.bytes(payloadSize(in));
        const MetaPayloadHeader header{
            .type = payloadType(in),
            .size = in.oneIn(16) ? in.word() : static_cast<uint32_t>(payload.size()),
            .offset = in.oneIn(16) ? in.word() : static_cast<uint32_t>(buffer.size()),
            .flags = in.upTo(3),
        };
        // The view is made anew for each slot because the insert below may move the vector's
        // memory.
        MutableByteView(buffer).write(sizeof(MetaBufferHeader) + slot * sizeof(header), header);
        buffer.insert(buffer.end(), payload.begin(), payload.end());
    }
    // The cut may fall in a payload, in the table or in the header, and may leave no bytes at all.
    if (in.oneIn(8)) buffer.resize(in.upTo(static_cast<uint32_t>(buffer.size())));
    // The sanitizer guards the end of the allocation, not that of the elements.
    buffer.shrink_to_fit();
    return buffer;
}

void run(FuzzInput& in) {
    const std::string mediaType(in.oneIn(2) ? kMediaTypeAv1 : kMediaTypeHevc);
    const bool inputSide = in.oneIn(2);
    const std::vector<uint8_t> buffer = makeBuffer(in);
    const auto extract = [&](const IndexSet* subscribed, InfoList& infos) {
        // Each extraction gets a new translator, so nothing carried over from the first can
        // explain a difference in the second.
        KV2V4L2MetadataTranslator translator(ComponentKind::Decoder, "fuzz", 0, mediaType);
        const auto capacity = static_cast<uint32_t>(buffer.size());
        return translator.extract(buffer.data(), capacity, subscribed, &infos, nullptr, inputSide);
    };

    InfoList all;
    const KV2Status status = extract(nullptr, all);
    require(status == KV2_OK || status == KV2_NO_MEMORY || status == KV2_BAD_ARG, "an unexpected status");
    // Holds for a failed extraction too, and has to come first, since the loop below dereferences
    // every info.
    require(std::ranges::count(all, nullptr) == 0, "a null info");

    IndexSet subscribed;
    for (const auto& info : all) {
        if (!in.oneIn(2)) subscribed.insert(info->index());
    }
    InfoList some;
    const KV2Status statusOfSome = extract(&subscribed, some);
    // The second extraction runs even on a bad buffer, to exercise the filter there, but results
    // are compared only if the first succeeded.
    if (status != KV2_OK) return;
    require(statusOfSome == KV2_OK, "a subscription made a good buffer fail");
    for (const auto& info : some) {
        // Infos that were not subscribed may still be delivered; they are passed over here.
        if (!subscribed.contains(info->index())) continue;
        // Compared by value and at any position, because infos that are left out shift the others.
        // Nothing is asked about those that a subscription lost.
        require(std::ranges::any_of(all, [&info](const auto& other) { return *other == *info; }),
                "a subscription changed an info");
    }
}

}  // namespace
}  // namespace kv2::fuzz

// The entry point that libFuzzer calls for each input. A failure shows as a crash or a sanitizer
// report, not in the result, which is 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kv2::fuzz::FuzzInput in(data, size);
    kv2::fuzz::run(in);
    return 0;
}
