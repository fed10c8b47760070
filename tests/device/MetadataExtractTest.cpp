/*
 * Builds metadata buffers by hand, runs them through the translator's extract and compares the
 * infos that come out with literal words. A test lists its payloads, and the list becomes a table
 * followed by an area with their contents. The fixture turns that into bytes, extracts, and turns
 * each info back into words, so that a whole info fits in one expected line. Sizes and offsets in
 * the table can be overridden to point past the contents. Tests that change the subscription, the
 * side or the translator do so on the fixture before they extract.
 */
#include <gmock/gmock.h>

#include "KV2V4L2MetadataTranslator.h"
#include "KV2VendorParams.h"
#include "MetadataWords.h"
#include "TestSupport.h"

namespace kv2::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One table entry and its contents. An unset size or offset is worked out from the words; setting
// either lets the table say something else than the words do.
struct Payload {
    uint32_t type;
    Words words;
    uint32_t flags = 0;
    std::optional<uint32_t> size;  ///< if not that of the words
    std::optional<uint32_t> offset;
};

// The header and each entry take eight words, 32 bytes. With two payloads the table ends at 32 + 2
// * 32 = 96, so the first payload lies at 96 by default. The second follows the words of the
// first, even if the first declares another size.
Words bufferOf(const std::vector<Payload>& payloads) {
    const auto count = static_cast<uint32_t>(payloads.size());
    Words table{count, 0, 0x10000, 0, 0, 0, 0, 0};
    Words area;
    for (const Payload& payload : payloads) {
        table = table + Words{payload.type,
                              payload.size.value_or(payload.words.size() * 4),
                              0x10000,
                              payload.offset.value_or(32 + 32 * count + area.size() * 4),
                              payload.flags,
                              0,
                              0,
                              0};
        area = area + payload.words;
    }
    return table + area;
}

class MetadataExtract : public ::testing::Test {
protected:
    /// Each info as its size, its index and its fields.
    std::vector<Words> extract(const std::vector<Payload>& payloads, KV2Status expected = KV2_OK) {
        const auto bytes = bytesOf(bufferOf(payloads));
        mInfos.clear();
        // Unless a test sets a subscription, the translator gets a null set, which filters nothing
        // out.
        EXPECT_EQ(mTranslator->extract(bytes.data(), bytes.size(), mSubscribed ? &*mSubscribed : nullptr, &mInfos,
                                       nullptr, mInputSide),
                  expected);
        std::vector<Words> infos;
        // The size counts the info's own header of eight bytes, so an info with two words of
        // fields starts with 16.
        for (const auto& info : mInfos) infos.push_back(Words{info->size(), info->index()} + wordsOf(info->payload()));
        return infos;
    }

    // Expects the payloads to give one info. If it is of another type, the caller compares against
    // a default struct instead of reading through null; if there is none, at() throws and ends the
    // test.
    C2HdrStaticMetadataStruct extractHdr(const std::vector<Payload>& payloads) {
        extract(payloads);
        EXPECT_EQ(mInfos.size(), 1U);
        const auto* info = C2StreamHdrStaticInfo::output::From(mInfos.at(0).get());
        return info != nullptr ? info->fields() : C2HdrStaticMetadataStruct{};
    }

    LogCapture mLog;
    ScopedMask mDebug{gC2LogLevel, kLogDebug};
    // Held in an optional so that a test can build another in its place, since the mastering
    // display is read differently for each MIME type.
    std::optional<KV2V4L2MetadataTranslator> mTranslator{std::in_place, ComponentKind::Decoder, "dec_0", 0,
                                                         "video/hevc"};
    std::optional<KV2MetadataTranslator::IndexSet> mSubscribed;
    bool mInputSide = false;
    KV2MetadataTranslator::InfoList mInfos;
};

// Each pair holds one payload and the infos it must give, so an empty list means that the payload
// is passed over without an error. Contents that do not fit a fixed array, 1025 words instead of
// 1024 or 31 instead of 32, give an info whose fields are all zero. The five words of 0x0300018B
// yield two infos of two words, and the fifth is dropped.
TEST_F(MetadataExtract, EachPayloadBecomesItsInfos) {
    // The word 0x07800438 splits into 0x0780 = 1920 and 0x0438 = 1080. Sizes are kept to the byte:
    // five bytes give an info of 8 + 5 = 13, and the 0xAAAAAA behind them must not come through.
    const std::pair<Payload, std::vector<Words>> cases[] = {
        // These two carry the number of their buffer.
        {{0x03000137, {0x55}}, {{16, 0xD200C007, 1, 0x55}}},
        {{0x0300015F, {17}}, {{16, 0xD200C004, 17, 2}}},
        {{0x03000103, {0x07800438}}, {{16, 0xD200C042, 1920, 1080}}},
        {{0x03000127, {0x00030009}}, {{12, 0xD200C03F, 3}}},
        {{0x0300014A, {0x01000000, 0xAAAAAA67}, 0, 5}, {{13, 0xD2010809, 0x01000000, 0x67}}},
        {{0x03000156, {0x12}}, {{20, 0xD2008005, 3, 0, 0}}},
        {{0x03000156, {0x0C}}, {{20, 0xD2008005, 0, 0, 0}}},
        {{0x0300015C, {1, 2}}, {{16, 0xD200C006, 1, 2}}},
        {{0x03000161, Words(1024, 7)}, {Words{4176, 0xD200C005} + Words(1024, 7) + Words{4096} + Words(17)}},
        {{0x03000161, Words(1025, 7)}, {Words{4176, 0xD200C005} + Words(1042)}},
        {{0x03000162, {0x48}}, {{12, 0xC200C046, 0x9}}},
        {{0x03000165, {0x00030201}, 0, 3}, {{11, 0xD2011811, 0x030201}, {15, 0xD2011813, 1, 0x030201}}},
        {{0x03000192, {0x04030201}}, {{16, 0xD2011813, 0, 0x04030201}}},
        {{0x0300016D, {9}}, {{12, 0xD200C03E, 1}}},
        {{0x0300016E, {31}}, {{12, 0xD200401B, 31}}},
        {{0x0300016F, {1, 2, 3, 4, 5}}, {{28, 0xD200C009, 1, 2, 3, 4, 5}}},
        {{0x03000179, {5, 0, 6, 1}}, {Words{144, 0xD200C03D, 2, 0, 5, 0, 6, 1} + Words(28)}},
        {{0x03000179, Words(32, 1)}, {Words{144, 0xD200C03D, 16, 0} + Words(32, 1)}},
        {{0x03000179, Words(34, 1)}, {}},
        {{0x0300018B, {1, 2, 3, 4, 5}}, {{16, 0xC200C044, 1, 2}, {16, 0xC200C044, 3, 4}}},
        {{0x03000191, Words(32, 3)}, {Words{144, 0xD200C04E} + Words(32, 3) + Words{128, 0}}},
        {{0x03000191, Words(31, 3)}, {Words{144, 0xD200C04E} + Words(34)}},
        {{0x03000173, {1}}, {}},
        {{0x0300016E, {31}, 0, 0}, {}},
    };
    for (const auto& [payload, infos] : cases) EXPECT_EQ(extract({payload}), infos) << std::hex << payload.type;
}

// Five bytes take two lines, the second with a single byte. The seven words of the other blob
// would fill seven lines, but the log stops after six, which is 24 of its 28 bytes.
TEST_F(MetadataExtract, BlobsAreLoggedFourBytesALineAndAnRpuOnlyInPart) {
    extract({{0x03000165, {0x04030201, 0x05}, 0, 5}, {0x03000192, Words(7, 0x0A0A0A0A)}});
    EXPECT_TRUE(mLog.contains("[dec_0] HDR10+ mdata: 01 02 03 04"));
    EXPECT_TRUE(mLog.contains("[dec_0] HDR10+ mdata: 05 "));
    EXPECT_EQ(mLog.count("HDR10+ mdata: "), 2U);
    EXPECT_EQ(mLog.count("[dec_0] DV metadata: 0A 0A 0A 0A"), 6U);
    EXPECT_EQ(mLog.count("DV metadata: "), 6U);
}

// The payload's flags choose the pair of fields: 0 fills the first, 2 the second. A second tag
// without a first also sets the fifth field to 1. On the input side the same payload goes into the
// first pair.
TEST_F(MetadataExtract, TagsShareOneInfoThatComesAfterTheOthers) {
    const Payload tag{0x0300016B, {5, 0x80000000}};
    const Payload secondTag{0x0300016B, {6, 0}, 2};
    EXPECT_THAT(extract({tag, secondTag, {0x0300016E, {31}}}),
                ElementsAre(Words{12, 0xD200401B, 31}, Words{32, 0xD200C03C, 5, 0x80000000, 6, 0, 0, 0}));
    EXPECT_THAT(extract({secondTag}), ElementsAre(Words{32, 0xD200C03C, 0, 0, 6, 0, 1, 0}));
    mInputSide = true;
    EXPECT_THAT(extract({secondTag}), ElementsAre(Words{32, 0xC200C03C, 6, 0, 0, 0, 0, 0}));
}

// The info has 41 words of fields: one in front, then two records of type, flags and 18 words. The
// record of 19 words does not fit and is left out, and the next one takes its place.
TEST_F(MetadataExtract, MisrRecordsShareOneInfoAsFarAsTheyFit) {
    EXPECT_THAT(extract({{0x03000153, Words(18, 1), 3}, {0x03000154, Words(19, 9)}, {0x03000154, Words(18, 2), 4}}),
                ElementsAre(Words{172, 0xD201C013, 0x10000, 0x03000153, 3} + Words(18, 1) + Words{0x03000154, 4} +
                            Words(18, 2)));
}

// The low half of each word is x and the high half y. HEVC starts with green and counts in
// 0.00002, so 0x8000 is 32768 * 0.00002 = 0.65536 for green's y. AV1 starts with red and divides
// by 65536, so the same half is red's y of 0.5. Luminance differs too: 500000 is 50 in HEVC but
// 500000 / 256 = 1953.125 in AV1.
TEST_F(MetadataExtract, MasteringDisplayFollowsTheCodecsOrderAndUnits) {
    const Payload display{0x03000163, {0x80004000, 0x20001000, 0x08000400, 0x02000100, 500000, 8192}};
    const auto hevc = extractHdr({display, {0x03000164, {0x03E80190}}});
    EXPECT_FLOAT_EQ(hevc.mastering.green.y, 0.65536F);
    EXPECT_FLOAT_EQ(hevc.mastering.blue.x, 0.08192F);
    EXPECT_FLOAT_EQ(hevc.mastering.red.x, 0.02048F);
    EXPECT_FLOAT_EQ(hevc.mastering.white.x, 0.00512F);
    EXPECT_FLOAT_EQ(hevc.mastering.minLuminance, 0.8192F);
    EXPECT_EQ(hevc.mastering.maxLuminance, 1000);
    EXPECT_TRUE(mLog.contains("Invalid maxLuminance value from SEI [50.0000]. Using default [1000]"));
    EXPECT_EQ(hevc.maxFall, 400);
    EXPECT_EQ(hevc.maxCll, 1000);
    // A maximum of zero stays zero, unlike the 50 above, which is replaced by 1000.
    EXPECT_EQ(extractHdr({{0x03000163, Words(6)}}).mastering.maxLuminance, 0);

    // The capitals in the MIME type must not keep the codec from being recognised.
    mTranslator.emplace(ComponentKind::Decoder, "dec_1", 1, "Video/AV01");
    const auto av1 = extractHdr({display}).mastering;
    EXPECT_THAT((std::array{av1.red.y, av1.green.x, av1.blue.x, av1.maxLuminance, av1.minLuminance}),
                ElementsAre(0.5F, 0.0625F, 0.015625F, 1953.125F, 0.5F));
}

// Each payload is one byte or one word short of what its info needs. That costs one line in the
// log, and the payload behind it must still be extracted.
TEST_F(MetadataExtract, ShortPayloadsAreSkipped) {
    for (const Payload& payload :
         {Payload{0x0300016B, {1}}, Payload{0x0300016F, Words(4)}, Payload{0x03000163, Words(5)},
          Payload{0x03000103, {1}, 0, 3}, Payload{0x0300018B, Words(2), 0, 7}}) {
        mLog.clear();
        EXPECT_THAT(extract({payload, {0x0300016E, {31}}}), ElementsAre(Words{12, 0xD200401B, 31}));
        EXPECT_EQ(mLog.count("E KV2V4L2MetadataTranslator"), 1U);
    }
}

// The first payload ends one byte behind the buffer. The second has an offset and a size whose sum
// wraps to 4 in 32 bits, so a check that adds them would let it pass. Infos found before the bad
// entry stay, but the tag info, due after the walk, is missing.
TEST_F(MetadataExtract, PayloadOutsideTheBufferEndsTheWalkAndDropsSharedInfos) {
    for (const Payload& outside : {Payload{0x0300015C, {1, 2}, 0, 9}, Payload{0x0300015C, {1, 2}, 0, 8, 0xFFFFFFFC},
                                   Payload{0x0300014A, {1}, 0, 0xFFFFFFFF}}) {
        EXPECT_THAT(extract({{0x0300016B, {5, 0}}, {0x0300016E, {31}}, outside}, KV2_NO_MEMORY),
                    ElementsAre(Words{12, 0xD200401B, 31}));
    }
}

TEST_F(MetadataExtract, WalkStaysWithinTheCapacityWhateverTheCount) {
    // Both payloads are the buffer's version word.
    Words words = bufferOf({{0x0300016E, {}, 0, 4, 8}, {0x0300016E, {0}, 0, 4, 8}});
    // The count now claims far more entries than the buffer holds, so the capacity has to end the
    // walk.
    words[0] = 0xFFFFFFFF;
    const auto bytes = bytesOf(words);
    // The first entry ends at byte 64 and the second at 96, and an entry is taken once the
    // capacity goes at least one byte beyond its end. Hence 64 is refused, 96 gives one info and
    // 97 gives two.
    for (const auto& [capacity, status, count] :
         {std::tuple{64U, KV2_BAD_ARG, 0U}, {65, KV2_OK, 1}, {96, KV2_OK, 1}, {97, KV2_OK, 2}}) {
        mInfos.clear();
        EXPECT_EQ(mTranslator->extract(bytes.data(), capacity, nullptr, &mInfos, nullptr, false), status);
        EXPECT_EQ(mInfos.size(), count) << capacity;
    }
}

// Of the two infos that 0x03000165 can give, the subscribed one alone appears. The tag info comes
// out too, but with its fields at zero because its payload was passed over.
TEST_F(MetadataExtract, SubscriptionFiltersAllButResolutionAndSharedInfos) {
    mSubscribed = {{0xD2011811}};
    EXPECT_THAT(extract({{0x0300016B, {5, 0}},
                         {0x03000103, {0x00020001}},
                         {0x03000165, {7}},
                         {0x0300018B, {1, 0}},
                         {0x0300016E, {31}, 0, 999}}),
                ElementsAre(Words{16, 0xD200C042, 2, 1}, Words{12, 0xD2011811, 7}, Words{32, 0xD200C03C} + Words(6)));
    // This type is checked against the buffer even without a subscription, so a size of 999 fails
    // here while it is ignored for 0x0300016E above.
    EXPECT_THAT(extract({{0x0300018B, {1, 0}, 0, 999}}, KV2_NO_MEMORY), IsEmpty());
}

}  // namespace
}  // namespace kv2::test
