/*
 * Feeds infos to the translator's flatten methods and reads the resulting metadata buffer back as
 * a map from payload type to words. The fixture keeps the buffer, the infos and the number of
 * bytes used, and each preparation starts from a zeroed buffer, so bytes of one attempt cannot
 * pass for those of the next. Small builders make the infos, either typed or from raw words.
 * Beyond single buffers, the tests cover superframes, which hold one metadata buffer per frame at
 * a fixed distance, the variants that leave out what cannot be written, and the dump files.
 */
#include <cmath>
#include <map>

#include <gmock/gmock.h>

#include "KV2V4L2MetadataTranslator.h"
#include "KV2VendorParams.h"
#include "MetadataWords.h"
#include "TestSupport.h"

namespace kv2::test {
namespace {

using ::testing::ElementsAre;
using ::testing::Key;
using ::testing::Pair;
using Bytes = std::vector<uint8_t>;
using Info = std::shared_ptr<C2Info>;
using Payloads = std::map<uint32_t, Words>;
using Rows = std::vector<std::vector<uint16_t>>;

constexpr uint32_t kTag = 0x0300016B;
constexpr uint32_t kBlockMap = 0x03000173;
constexpr uint32_t kSaliency = 0x0300018A;

// Takes the fields as raw words, so a test can give an info a size that does not suit its type.
Info infoOf(uint32_t index, const Words& fields) {
    return C2Param::Make(index, bytesOf(fields));
}

// The 9 is there to be noticed if it got into a payload: the expected words are 5 and 0, or 5 and
// 0x80000000 within a superframe.
Info tagInfo() {
    return C2VideoBufferTagInfo::input::MakeShared({.tag = 5, .tag2 = 9});
}

Info qpMap(uint32_t columns, uint32_t rows, const Bytes& map) {
    return C2VideoROIMapInfo::output::MakeFrom(map, {columns, rows});
}

Info biasMap(int32_t side, const Bytes& map) {
    return C2VideoROIMbmapInfo::input::MakeFrom(map, {side});
}

/// For a frame of 80 x 48 pixels.
std::shared_ptr<C2VideoROIRegionInfo::input> regions(std::string_view text, std::string_view moreText = "") {
    auto info = C2VideoROIRegionInfo::input::MakeShared(
        {.type = {"rect"}, .inputWidth = 80, .inputHeight = 48, .offsetBits = 4});
    // Copies no terminator, and at most as much as the array holds, so a text can fill the array
    // to its last character.
    text.copy(info->rectPayload.data(), info->rectPayload.size());
    moreText.copy(info->rectPayloadExt.data(), info->rectPayloadExt.size());
    return info;
}

// Columns and rows describe the map's own grid, while width and height are the frame's pixels,
// from which the encoder's grid of 16-pixel blocks follows. The two grids may differ, and the map
// is then converted. The 320 and 240 return in the payload as 0x014000F0.
std::shared_ptr<C2VideoSaliencyROIMapInfo::output> saliency(uint32_t columns, uint32_t rows, const Bytes& map,
                                                            uint32_t width, uint32_t height) {
    return C2VideoSaliencyROIMapInfo::output::MakeFrom(map, {columns, rows, width, height, {"video/AVC"}, 320, 240});
}

// Changes the info while its full type is still known, since its fields cannot be reached through
// the base pointer it is returned as.
template <class Typed, class Change>
Info with(std::shared_ptr<Typed> info, Change change) {
    change(*info);
    return info;
}

class MetadataFlatten : public ::testing::Test {
protected:
    void prepare(const std::vector<Info>& infos, size_t capacity) {
        mBuffer = Bytes(capacity);
        mInfos.clear();
        // Keyed by core index, so of two infos with the same one the later would replace the
        // earlier.
        for (const Info& info : infos) mInfos[info->index().coreIndex()] = info;
    }

    // Passes no subscription and no list for skipped infos. Check the status before calling
    // payloads(), since a refused call can leave a half-written table.
    KV2Status flatten(const std::vector<Info>& infos, size_t capacity = 8192) {
        prepare(infos, capacity);
        return mTranslator->flatten(mBuffer.data(), capacity, mInfos, nullptr, {}, nullptr, &mUsed);
    }

    /// Of the metadata buffer that begins at `start`, by type.
    Payloads payloads(size_t start = 0) const {
        const auto bytes = std::span(mBuffer).subspan(start);
        const Words words = wordsOf(bytes);
        Payloads found;
        // Slot 0 is the header, so entry n starts at word 8 * n. Its offset counts from the start
        // of this metadata buffer, not from that of mBuffer.
        for (uint32_t slot = 1; slot <= words[0]; ++slot) {
            const uint32_t offset = words.at(slot * 8 + 3);
            EXPECT_GE(offset, 32 + 32 * words[0]) << "a payload lies in the table";
            // A block map has to begin at a multiple of 256 bytes, other payloads at a multiple of
            // four.
            EXPECT_EQ(offset % (words[slot * 8] == kBlockMap ? 256 : 4), 0U);
            found[words[slot * 8]] = wordsOf(bytes.subspan(offset, words[slot * 8 + 1]));
        }
        return found;
    }

    /// The first `columns` entries of each row of a block map whose stride is 8.
    Rows blockMapOf(const std::vector<Info>& infos, size_t columns) {
        EXPECT_EQ(flatten(infos), KV2_OK);
        const Words words = payloads()[kBlockMap];
        // Eight entries of two bytes make four words a row, so `columns` may be 8 at most. Asking
        // for one more than the grid has shows the padding as well.
        Rows rows(words.size() / 4, std::vector<uint16_t>(columns));
        for (size_t row = 0; row < rows.size(); ++row) std::memcpy(rows[row].data(), &words[row * 4], columns * 2);
        return rows;
    }

    LogCapture mLog;
    ScopedMask mDebug{gC2LogLevel, kLogDebug};
    std::optional<KV2V4L2MetadataTranslator> mTranslator{std::in_place, ComponentKind::Encoder, "enc_0", 0,
                                                         "video/avc"};
    KV2MetadataTranslator::InfoMap mInfos;
    Bytes mBuffer;
    uint32_t mUsed = 0;
};

// The buffer is exactly 32 + 2 * 32 + 24 + 4 = 124 bytes. Colours are written as green, blue, red
// and white in units of 0.00002: green's 0.17 and 0.797 become 8500 and 39850, packed as
// 0x9BAA2134. Luminance counts in 0.0001, so 1000 becomes 10000000, and the light level 1000.9 is
// cut to 1000.
TEST_F(MetadataFlatten, HdrStaticInfoFillsAWholeBuffer) {
    const Info hdr = C2StreamHdrStaticInfo::input::MakeShared(
        {{{0.708F, 0.292F}, {0.17F, 0.797F}, {0.131F, 0.046F}, {0.3127F, 0.329F}, 1000, 0.005F}, 1000.9F, 400});
    ASSERT_EQ(flatten({hdr}, 124), KV2_OK);
    // clang-format off
    EXPECT_EQ(wordsOf(mBuffer), (Words{
        2, 124, 0x10000, 0, 0, 0, 0, 0,
        0x03000163, 24, 0x10000, 96, 0, 0, 0, 0,
        0x03000164, 4, 0x10000, 120, 0, 0, 0, 0,
        0x9BAA2134, 0x08FC1996, 0x39088A48, 0x40423D13, 10000000, 50,
        0x03E80190}));
    // clang-format on
    EXPECT_EQ(mUsed, 124U);

    // One byte less fails at the second payload. The count already says 1 by then, while the word
    // for the total size is still zero.
    EXPECT_EQ(flatten({hdr}, 123), KV2_NO_MEMORY);
    EXPECT_THAT(wordsOf(std::span(mBuffer).first(8)), ElementsAre(1, 0));
}

// A length inside an info counts bytes and is limited to its array: 8 copies two of the 32 words,
// 0xFFFFFFFF copies all of them. In the last case NaN and negative numbers become 0, and numbers
// that are too large become the highest value of their field. An empty map means success without a
// payload.
TEST_F(MetadataFlatten, EachInfoBecomesItsPayloads) {
    const std::pair<Info, Payloads> cases[] = {
        {tagInfo(), {{kTag, {5, 0}}}},
        {C2Param::Make(0xC2011811, Bytes{1, 2, 3, 4, 5}), {{0x03000165, {0x04030201, 5}}}},
        {infoOf(0xC2011813, {1, 0xAB}), {{0x03000192, {0xAB}}}},
        {infoOf(0xC200C046, {0x21}), {{0x03000162, {0x100}}}},
        {infoOf(0xC200C046, {0x1}), {}},
        {infoOf(0xC200C04E, Words(32, 7) + Words{8, 0}), {{0x03000191, Words{7, 7} + Words(30)}}},
        {infoOf(0xC200C04E, Words(32, 7) + Words{0xFFFFFFFF, 0}), {{0x03000191, Words(32, 7)}}},
        {infoOf(0xC200C023, Words{4} + Words(256, 7) + Words{2, 60, 30} + Words(8, 9)),
         {{0x03000167, Words{7} + Words(255) + Words{60, 30, 2} + Words(11)}}},
        {infoOf(0xC200C023, Words(268, 0xFFFFFFFF)), {{0x03000167, Words(259, 0xFFFFFFFF) + Words(11)}}},
        {C2StreamHdrStaticInfo::input::MakeShared({{{}, {NAN, 9}, {-1, 0}, {}, 1e30F, -5}, 1e9F, NAN}),
         {{0x03000163, {0xFFFF0000, 0, 0, 0, 0xFFFFFFFF, 0}}, {0x03000164, {0xFFFF0000}}}},
    };
    for (const auto& [info, expected] : cases) {
        EXPECT_EQ(flatten({info}), KV2_OK);
        EXPECT_EQ(payloads(), expected) << std::hex << info->index();
        // The blob of five bytes must still leave the used size at a multiple of four.
        EXPECT_EQ(mUsed % 4, 0U);
    }
}

// The unsubscribed blob is dropped without a report, while the subscribed info that has no writer
// is listed in `skipped`, by its type, which lacks the bits 0x00300000 of its index. Three infos
// reserve four table entries here, so the payload of 8 bytes ends at 32 + 4 * 32 + 8 = 168.
TEST_F(MetadataFlatten, OnlySubscribedInfosWithAWriterAreWritten) {
    prepare({tagInfo(), infoOf(0xC2011811, {1}), infoOf(0xC2301800, {1, 1})}, 256);
    const KV2MetadataTranslator::IndexSet subscribed{0xC200C03C, 0xC2301800};
    std::vector<C2Param::Type> skipped;
    EXPECT_EQ(mTranslator->flatten(mBuffer.data(), 256, mInfos, &subscribed, {}, &skipped, &mUsed), KV2_OK);
    EXPECT_THAT(payloads(), ElementsAre(Key(kTag)));
    EXPECT_THAT(skipped, ElementsAre(0xC2001800));
    EXPECT_EQ(mUsed, 32 + 4 * 32 + 8U);
}

TEST_F(MetadataFlatten, UnusableInfosAreRefused) {
    // A width this large would wrap to a small number when rounded up to whole blocks.
    const Info frame = infoOf(0xC2001800, {0xFFFFFFFF, 16});
    // The map of 256 columns and 16 rows needs 256 * 16 * 2 = 8192 bytes, the whole default
    // buffer, which leaves nothing for the table. Regions on 0x100000 pixels squared need 65536 *
    // 65536 blocks, a product that is zero in 32 bits and must still be refused. Strings filled
    // with one letter have no terminator and must not be read past their array.
    const std::pair<std::vector<Info>, KV2Status> cases[] = {
        {{}, KV2_ERROR},
        {{infoOf(0xC200180A, Words(11))}, KV2_CORRUPTED},
        {{infoOf(0xC2011813, {})}, KV2_CORRUPTED},
        {{infoOf(0xC200C023, {1024})}, KV2_CORRUPTED},
        {{infoOf(0xC200800B, Words(99))}, KV2_CORRUPTED},
        {{infoOf(0xD201C020, Words(38))}, KV2_CORRUPTED},
        {{qpMap(257, 1, Bytes(257))}, KV2_CANNOT_DO},
        {{qpMap(4, 2, Bytes(7))}, KV2_CORRUPTED},
        {{qpMap(256, 16, Bytes(4096))}, KV2_NO_MEMORY},
        {{biasMap(12, {})}, KV2_CANNOT_DO},
        {{biasMap(-8, {})}, KV2_CANNOT_DO},
        {{biasMap(16, {}), frame}, KV2_CANNOT_DO},
        {{with(regions(""), [](auto& info) { info.type.fill('r'); })}, KV2_CANNOT_DO},
        {{with(regions(""), [](auto& info) { info.offsetBits = 0; })}, KV2_CANNOT_DO},
        {{with(regions(""), [](auto& info) { info.offsetBits = 32; })}, KV2_CANNOT_DO},
        {{with(regions(""), [](auto& info) { info.offsetBits = -1; })}, KV2_CANNOT_DO},
        {{with(regions(""), [](auto& info) { info.inputWidth = info.inputHeight = 0x100000; })}, KV2_NO_MEMORY},
        {{saliency(121, 1, Bytes(121), 64, 64)}, KV2_CANNOT_DO},
        {{saliency(2, 2, Bytes(3), 64, 64)}, KV2_CORRUPTED},
        {{saliency(2, 2, Bytes(4), 0, 64)}, KV2_CORRUPTED},
        {{saliency(2, 2, Bytes(4), 0xFFFFFFFF, 16)}, KV2_NO_MEMORY},
        {{saliency(0, 9, {}, 64, 64)}, KV2_ERROR},
        {{with(saliency(1, 1, {1}, 64, 64), [](auto& info) { info.encFormat.fill('v'); })}, KV2_CANNOT_DO},
    };
    for (size_t i = 0; const auto& [infos, status] : cases) EXPECT_EQ(flatten(infos), status) << "case " << i++;
}

// Each of the two infos writes two payloads. An offset fixed before the table grew would now lie
// inside the table, which payloads() checks.
TEST_F(MetadataFlatten, TableGrowsWhenTwoInfosGiveTwoPayloadsEach) {
    ASSERT_EQ(flatten({C2StreamHdrStaticInfo::input::MakeShared(), saliency(1, 1, {1}, 16, 16)}), KV2_OK);
    EXPECT_THAT(payloads(), ElementsAre(Pair(0x03000163, Words(6)), Pair(0x03000164, Words(1)), Key(kBlockMap),
                                        Pair(kSaliency, Words{1, 0x00100010, 0x014000F0, 0x00010001} + Words(12))));
    // Even an info that gives no payload needs the header and two table entries, 32 + 64 = 96
    // bytes, one more than it gets. The 8 bytes of the next call cannot hold the header.
    EXPECT_EQ(flatten({infoOf(0xC2001800, {1, 1})}, 95), KV2_NO_MEMORY);
    EXPECT_EQ(flatten({tagInfo()}, 8), KV2_NO_MEMORY);
}

// An entry is 0x800 plus the delta as six bits from bit 4 up: -1 is 0x3F and gives 0x0BF0, 30
// gives 0x09E0. A bias map counts from 0x80, so 0x7F is -1 as well, while 0x40 and 0xFF lie
// further away and are limited to -31 and 30.
TEST_F(MetadataFlatten, MapsBecomeDeltaQps) {
    EXPECT_EQ(blockMapOf({qpMap(2, 2, {0xFF, 0, 1, 30})}, 3), (Rows{{0x0BF0, 0x0800, 0}, {0x0810, 0x09E0, 0}}));
    // A frame 17 pixels wide takes two blocks of 16, hence two columns.
    EXPECT_EQ(blockMapOf({biasMap(16, {0x40, 0xFF, 0x80, 0x7F}), infoOf(0xC2001800, {17, 32})}, 3),
              (Rows{{0x0A10, 0x09E0, 0}, {0x0800, 0x0BF0, 0}}));
    ASSERT_EQ(flatten({qpMap(33, 23, Bytes(33 * 23))}), KV2_OK);
    // Rows of 33 entries are padded to 40, a multiple of eight, and the map starts at byte 256.
    EXPECT_EQ(mUsed, 256 + 40 * 23 * 2U);
}

TEST_F(MetadataFlatten, RegionTextsArePaintedInOrderAndBadSegmentsDiscarded) {
    // A segment gives top, left, bottom and right in pixels, ends included, then the delta. The
    // first covers blocks 0 to 3 of rows 0 and 1, the last blocks 3 and 4 of rows 1 and 2, and the
    // last wins where they meet. Four are discarded: one that is no region, one whose bottom lies
    // above its top, one that reaches row 48 of a frame with rows 0 to 47, and one whose
    // 4294967297 would wrap to 1. The empty segment goes unreported.
    const auto info =
        regions("0,0-31,63=-40;bad;16,16-15,20=3;;0,0-48,0=1;0,0-4294967297,0=1", " 16,48-47,79=+99999999999999999999");
    // The deltas -40 and the huge number end at the limits, -31 (0xA10) and 30 (0x9E0).
    EXPECT_EQ(blockMapOf({info}, 5),
              (Rows{{0xA10, 0xA10, 0xA10, 0xA10, 0}, {0xA10, 0xA10, 0xA10, 0x9E0, 0x9E0}, {0, 0, 0, 0x9E0, 0x9E0}}));
    EXPECT_EQ(mLog.count("error payload segment (bad)"), 1U);
    EXPECT_EQ(mLog.count("discarded"), 4U);

    // In this mode the same two deltas end at -2 and 2 instead.
    info->rcMode = 1;
    EXPECT_THAT(blockMapOf({info}, 4).at(1), ElementsAre(0xBE0, 0xBE0, 0xBE0, 0x820));

    // Without a terminator, the first text must not run on into the second.
    EXPECT_THAT(blockMapOf({regions(std::string(119, ';') + "0,0-0,0=1", "5")}, 1).at(0), ElementsAre(0x810));
}

// For 32 x 48 pixels the encoder's grid is 2 x 3, the map's 3 x 2 turned, so the map is rotated
// clockwise: its first column, 1 and 4, becomes the first row, 4 and 1. For 48 x 32 the smaller
// map keeps its scale and is padded with zeros. Bytes are signed, so 0xFF widens to 0xFFFF.
TEST_F(MetadataFlatten, SaliencyIsTurnedScaledOrPaddedToTheEncodersGrid) {
    EXPECT_EQ(blockMapOf({saliency(3, 2, {1, 2, 3, 4, 5, 0xFF}, 32, 48)}, 2), (Rows{{4, 1}, {5, 2}, {0xFFFF, 3}}));
    EXPECT_EQ(blockMapOf({saliency(2, 1, {1, 2}, 48, 32)}, 3), (Rows{{1, 2, 0}, {0, 0, 0}}));
    // Each of these needs a converter of its own.
    EXPECT_EQ(blockMapOf({saliency(4, 1, {2, 4, 0xFE, 2}, 32, 16)}, 2), (Rows{{3, 0}}));
    // Scaling down averages: 6 and 8 give 7 in the only block. In the case above, 0xFE counts as
    // -2 and cancels the 2 beside it.
    EXPECT_EQ(blockMapOf({saliency(2, 1, {6, 8}, 16, 16)}, 2), (Rows{{7, 0}}));
    EXPECT_EQ(blockMapOf({saliency(6, 2, Bytes(12, 9), 48, 32)}, 3), (Rows{{9, 9, 9}, {9, 9, 9}}));

    // Without the block map the other payload still goes out, with 0 instead of 1 as its first
    // word.
    ASSERT_EQ(flatten({with(saliency(2, 1, {6, 8}, 32, 16), [](auto& info) { info.omitBlockMap = 1; })}), KV2_OK);
    EXPECT_THAT(payloads(), ElementsAre(Pair(kSaliency, Words{0, 0x00200010, 0x014000F0, 0x00020001} + Words(12))));
}

// Each frame gets a metadata buffer of its own, 256 bytes after the one before. The tag goes into
// all of them, with 0x80000000 set in all but the last, while the other info goes into the first
// alone.
TEST_F(MetadataFlatten, OnlyTheLastTagOfASuperFrameFinishesItsInput) {
    const auto flattenSuperFrame = [&](uint64_t frames) {
        prepare({tagInfo(), infoOf(0xC2011811, {7})}, 800);
        return mTranslator->flattenSuperFrame(mBuffer.data(), 800, mInfos, nullptr, {}, nullptr, frames, 256, &mUsed);
    };
    ASSERT_EQ(flattenSuperFrame(3), KV2_OK);
    EXPECT_EQ(payloads(0), (Payloads{{kTag, {5, 0x80000000}}, {0x03000165, {7}}}));
    EXPECT_EQ(payloads(256), (Payloads{{kTag, {5, 0x80000000}}}));
    EXPECT_EQ(payloads(512), (Payloads{{kTag, {5, 0}}}));
    // The whole capacity counts as used, not just the bytes up to the last payload.
    EXPECT_EQ(mUsed, 800U);

    ASSERT_EQ(flattenSuperFrame(1), KV2_OK);
    EXPECT_EQ(payloads(), (Payloads{{kTag, {5, 0}}, {0x03000165, {7}}}));

    // Four frames need 1024 bytes. With 2^56 frames the product with 256 is 2^64, which wraps to
    // 0. Both must be refused before anything is written.
    for (const uint64_t tooMany : {uint64_t{4}, uint64_t{1} << 56}) {
        EXPECT_EQ(flattenSuperFrame(tooMany), KV2_ERROR);
        EXPECT_EQ(mBuffer, Bytes(800));
    }
}

TEST_F(MetadataFlatten, InfosThatCannotBeWrittenAreOmittedButNeverTheTag) {
    // The blob would fit, but not together with the tag.
    const Info blob = infoOf(0xC2011811, Words(96, 7));
    // The blob takes 384 of the 512 bytes. It is listed both before and after the tag, since the
    // order must not decide which of them is given up.
    for (const auto& infos : {std::vector{tagInfo(), blob}, {blob, tagInfo()}, {tagInfo(), qpMap(4, 2, {})}}) {
        mLog.clear();
        prepare(infos, 512);
        EXPECT_EQ(mTranslator->flattenOrOmit(mBuffer, mInfos, nullptr, &mUsed), KV2_OK);
        EXPECT_EQ(payloads(), (Payloads{{kTag, {5, 0}}}));
        // Behind the used part, no bytes of the failed attempt may remain.
        EXPECT_EQ(Bytes(mBuffer.begin() + mUsed, mBuffer.end()), Bytes(512 - mUsed));
        EXPECT_EQ(mLog.count("Leaving out"), 1U);
    }

    // The unusable bias map is left out of a superframe too, and the info that remains still goes
    // to the first frame alone.
    prepare({tagInfo(), biasMap(12, {}), infoOf(0xC2011813, {0, 7})}, 512);
    EXPECT_EQ(mTranslator->flattenSuperFrameOrOmit(mBuffer, mInfos, nullptr, 2, 256, &mUsed), KV2_OK);
    EXPECT_EQ(payloads(0), (Payloads{{kTag, {5, 0x80000000}}, {0x03000192, {7}}}));
    EXPECT_EQ(payloads(256), (Payloads{{kTag, {5, 0}}}));

    // Even without the blob, the header, two table entries and the tag come to 32 + 64 + 8 = 104
    // bytes. The call has to fail rather than succeed without the tag.
    prepare({tagInfo(), blob}, 100);
    EXPECT_EQ(mTranslator->flattenOrOmit(mBuffer, mInfos, nullptr, &mUsed), KV2_NO_MEMORY);
}

TEST_F(MetadataFlatten, DumpsHoldWhatTheDriverGets) {
    const TemporaryFolder folder;
    const ScopedEnvironment dumpFolder("KV2_DUMP_DIR", folder.path());
    const ScopedMask dumps(gC2LogBuffers, 0x100);
    // Built after the folder and the mask are set, and with the number 3 that the file names
    // carry.
    mTranslator.emplace(ComponentKind::Encoder, "enc_3", 3, "video/avc");
    flatten({regions("0,0-0,0=1;0,0-0,0=2"), C2VideoNPXMetadataInfo::input::MakeShared()});
    flatten({saliency(1, 1, {'s'}, 16, 16)});

    // Each of the two regions adds a map of 5 x 3 blocks whose rows are padded to eight entries: 8
    // * 3 * 2 = 48 bytes. The translator still exists at this point, so the dumps must have
    // reached the files without its destruction.
    EXPECT_EQ(readFile(folder.path() / "ROI_3.roimap").size(), 2 * 48U);
    EXPECT_EQ(readFile(folder.path() / "NPX_3.metadata").size(), 1024U);
    // One row of eight 16-bit entries, the first of which is the letter with a zero high byte.
    EXPECT_EQ(readFile(folder.path() / "SAL_3.salmap"), "s" + std::string(15, '\0'));
}

}  // namespace
}  // namespace kv2::test
