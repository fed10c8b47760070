// A short session with a device that says something untrue, once, at one moment after another.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "KV2Utils.h"
#include "ShortSession.h"

namespace kv2::test {
namespace {

using Metadata = std::span<uint8_t>;

// V4L2 names its queues from the application's side: an OUTPUT queue carries data to the device
// and so is the input here, and a CAPTURE queue brings results back.
constexpr uint32_t kIn = V4L2_BUF_TYPE_VIDEO_OUTPUT_MPLANE;
constexpr uint32_t kOut = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
constexpr uint32_t kInMeta = V4L2_BUF_TYPE_META_OUTPUT;
constexpr uint32_t kOutMeta = V4L2_BUF_TYPE_META_CAPTURE;

/// Which buffer of its queue is lied about: the first ones, those around a change of size and a drain, a late one.
constexpr uint32_t kMoments[] = {0, 1, 4, 7, 8, 14};

/// Of the buffer that is being dequeued.
struct Answer {
    v4l2_buffer& buffer;
    Metadata metadata;
    std::mt19937& random;

    // Only for the two frame queues, whose buffers point to a plane array. A metadata buffer uses
    // another member of the same union, so there is no array to follow.
    v4l2_plane& plane() const { return buffer.m.planes[0]; }
    bool isFrame() const { return buffer.type == kIn || buffer.type == kOut; }
    uint32_t& bytesUsed() const { return isFrame() ? plane().bytesused : buffer.bytesused; }
};

struct Lie {
    const char* name;
    std::vector<uint32_t> queues;
    void (*tell)(const Answer&);
};

template <class Header>
void alter(Metadata metadata, size_t offset, const std::function<void(Header&)>& edit) {
    // Edits a copy and writes it back, since the bytes of a span need not be aligned for a Header.
    // The length is not checked: a whole Header has to fit behind the offset.
    Header header{};
    std::memcpy(&header, metadata.subspan(offset).data(), sizeof header);
    edit(header);
    std::memcpy(metadata.subspan(offset).data(), &header, sizeof header);
}

void alterPayloadHeaders(Metadata metadata, const std::function<void(v4l2::MetaPayloadHeader&)>& edit) {
    uint32_t count = 0;
    // This edit only reads. The count has to be the true one still, as the loop follows it without
    // a bound through payload headers that lie back to back behind the buffer header.
    alter<v4l2::MetaBufferHeader>(metadata, 0, [&](auto& header) { count = header.count; });
    for (size_t i = 0; i < count; ++i) {
        alter(metadata, sizeof(v4l2::MetaBufferHeader) + i * sizeof(v4l2::MetaPayloadHeader), edit);
    }
}

void scramble(Metadata bytes, std::mt19937& random) {
    std::ranges::generate(bytes, [&] { return static_cast<uint8_t>(random()); });
}

void scramblePayloads(const Answer& answer) {
    alterPayloadHeaders(answer.metadata, [&](auto& header) {
        // The headers stay as they were, so the garbage has the right place and length. Each
        // payload has to lie within the metadata, which subspan takes for granted.
        scramble(answer.metadata.subspan(header.offset, header.size), answer.random);
    });
}

const std::vector<uint32_t> kAllQueues = {kIn, kOut, kInMeta, kOutMeta};
const std::vector<uint32_t> kMetaQueues = {kInMeta, kOutMeta};

const Lie kLies[] = {
    {"IndexNeverQueued", kAllQueues, [](const Answer& answer) { answer.buffer.index = 63; }},
    {"IndexOutOfRange", kAllQueues, [](const Answer& answer) { answer.buffer.index = 0x80000001; }},
    {"IndexOfAnotherBuffer", kAllQueues, [](const Answer& answer) { answer.buffer.index ^= 1; }},
    {"BytesUsedBeyondTheBuffer", kAllQueues, [](const Answer& answer) { answer.bytesUsed() = UINT32_MAX; }},
    {"OffsetBeyondTheBytesUsed", {kIn, kOut}, [](const Answer& answer) { answer.plane().data_offset = UINT32_MAX; }},
    {"MetadataCutShort", kMetaQueues, [](const Answer& answer) { answer.bytesUsed() /= 2; }},
    {"MetadataEmpty", kMetaQueues, [](const Answer& answer) { answer.bytesUsed() = 0; }},
    {"MetadataAllGarbage", kMetaQueues, [](const Answer& answer) { scramble(answer.metadata, answer.random); }},
    {"PayloadsAllGarbage", kMetaQueues, scramblePayloads},
    {"PayloadCountHuge", kMetaQueues,
     [](const Answer& answer) {
         alter<v4l2::MetaBufferHeader>(answer.metadata, 0, [](auto& header) { header.count = UINT32_MAX; });
     }},
    {"PayloadsBeyondTheBuffer", kMetaQueues,
     [](const Answer& answer) {
         // For a size of 100 the offset becomes UINT32_MAX - 50, and the two add up to 49 in 32
         // bits, which a bounds check on that sum would let pass.
         alterPayloadHeaders(answer.metadata, [](auto& header) { header.offset = UINT32_MAX - header.size / 2; });
     }},
    {"PayloadsOfOneByte", kMetaQueues,
     [](const Answer& answer) { alterPayloadHeaders(answer.metadata, [](auto& header) { header.size = 1; }); }},
    {"PayloadsAllZero", kMetaQueues,
     [](const Answer& answer) {
         alterPayloadHeaders(answer.metadata, [&](auto& header) {
             std::ranges::fill(answer.metadata.subspan(header.offset, header.size), 0);
         });
     }},
    {"UnknownEvent", {kIn, kOut}, [](const Answer&) { emulator::injectEvent(V4L2_EVENT_PRIVATE_START); }},
    {"UnknownSourceChange", {kIn, kOut}, [](const Answer&) { emulator::injectEvent(V4L2_EVENT_SOURCE_CHANGE, 0x80); }},
    {"PollError", {kIn, kOut}, [](const Answer&) { emulator::failSession(); }},
};

class LyingDevice : public testing::TestWithParam<Lie> {
protected:
    void hear(ShortSession& session, const char* subject, uint32_t queue, uint32_t moment) {
        std::atomic<uint32_t> dequeued = 0;
        const auto lie = [&](v4l2_buffer& buffer, Metadata metadata) {
            // The test of the type comes first, so that buffers of other queues are not counted.
            // Moment 4 strikes at the fifth buffer of this queue, and later ones pass unaltered.
            if (buffer.type != queue || dequeued++ != moment) return;
            std::mt19937 random(moment);
            GetParam().tell({buffer, metadata, random});
        };
        // The count exceeds the moment once the buffer in question has come up: at moment 4, that
        // buffer raises it from 4 to 5.
        session.run(formatText("%s, buffer %u of type %u", subject, moment, queue),
                    {.prepare = [&] { emulator::setHooks({.dequeued = lie}); },
                     .hasStruck = [&] { return dequeued > moment; }});
    }

    Rig mRig;
};

TEST_P(LyingDevice, CostsNoFrameUnnoticed) {
    for (const Mode mode : kModes) {
        ShortSession session(mRig, mode);
        for (const uint32_t queue : GetParam().queues) {
            for (const uint32_t moment : kMoments) hear(session, nameOf(mode), queue, moment);
        }
        // One session serves all queues and moments of a mode, so its strikes add up: a lie told
        // on all four queues has to strike 4 * 6 = 24 times.
        EXPECT_EQ(session.strikes(), GetParam().queues.size() * std::size(kMoments));
    }
}

// The name of a lie ends the name of its test, as in CostsNoFrameUnnoticed/PollError, so it has to
// be unique and fit for a test name.
INSTANTIATE_TEST_SUITE_P(, LyingDevice, testing::ValuesIn(kLies), [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace kv2::test
