/*
 * Pins down the binary contract of the Codec2 parameter types: indices, payload lengths, field
 * offsets and enumerator values. Parameters are built from raw bytes or by their typed makers and
 * then read back through views, comparisons and field descriptors. Expectations are literal
 * numbers, not expressions over the same types, wherever a change of layout would otherwise go
 * unnoticed.
 */
#include <cmath>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "C2Config.h"
#include "C2InterfaceHelper.h"

namespace {

// clang-format off
C2_ENUM(Spelling, uint32_t,
    SHIFTED = 1 << 2, PARENTHESISED = (1 << 0), FOLLOWING, HEX = 0x10, SUM = HEX + 1, CHARACTER = 'A',
    ALIAS = SHIFTED, LAST = 0xFFFFFFFF);

// Holds values beyond 32 bits, to show that a 64-bit enumeration is published without truncation.
struct Scope {
    C2_MEMBER_ENUM(member_t, uint64_t, M_SHIFTED = uint64_t{1} << 40, M_NEXT, M_MASK = M_SHIFTED | 0x3);
};
// clang-format on

using testing::Contains;
using testing::ElementsAre;
using testing::Pair;

// The payload is zero-filled; only its index and length matter to the callers.
std::unique_ptr<C2Param> rawParam(uint32_t index, size_t payloadSize) {
    return C2Param::Make(index, std::vector<uint8_t>(payloadSize));
}

TEST(Codec2Test, ATypedViewChecksIndexAndLength) {
    using Size = C2StreamPictureSizeInfo::output;
    EXPECT_NE(Size::From(rawParam(0xD2001800, 8).get()), nullptr);
    // The index differs from the one above in two bits that the view disregards, and a payload
    // longer than the structure is accepted.
    EXPECT_NE(Size::From(rawParam(0xD2301800, 12).get()), nullptr);
    EXPECT_EQ(Size::From(rawParam(0xD2001800, 7).get()), nullptr);
    // The index is that of the input size, so the output view refuses it; FromKey takes it
    // nevertheless.
    EXPECT_EQ(Size::From(rawParam(0xC2001800, 8).get()), nullptr);
    EXPECT_NE(Size::FromKey(rawParam(0xC2001800, 8).get()), nullptr);

    using Layering = C2StreamTemporalLayeringTuning::output;
    // The two counts occupy 8 bytes and the rest holds ratios of 4 bytes: 16 bytes leave two. With
    // 14 the remainder of 6 is no whole number of ratios, and 4 bytes do not even hold the counts.
    EXPECT_EQ(Layering::From(rawParam(0x52012007, 16).get())->elements().size(), 2u);
    EXPECT_EQ(Layering::From(rawParam(0x52012007, 14).get()), nullptr);
    EXPECT_EQ(Layering::From(rawParam(0x52012007, 4).get()), nullptr);
}

TEST(Codec2Test, AFlexibleParameterIsCopiedAndComparedWhole) {
    const uint8_t data[] = {7, 8};
    const auto info = C2StreamHdrDynamicMetadataInfo::input::MakeFrom(
        data, {KV2Config_compat::HDR_DYNAMIC_METADATA_TYPE_SMPTE_2094_40});
    const auto copy = C2Param::Copy(*info);
    // The type comes first as a little-endian word, here 1, and the data follows without padding.
    EXPECT_THAT(copy->payload(), ElementsAre(1, 0, 0, 0, 7, 8));
    EXPECT_TRUE(*copy == *info);
    // Only the last byte of the flexible part changes, so a comparison that stopped at the fixed
    // part would miss it. It also shows that the copy has memory of its own.
    info->elements().back() = 9;
    EXPECT_FALSE(*copy == *info);
}

TEST(Codec2Test, FieldListsGiveTypesPlacesAndNames) {
    // Name, type, extent, offset and size, in this order. Extent 0 marks an array of open length,
    // whose size is that of one element: 4 bytes for a ratio, 8 for a GOP entry.
    std::vector<std::tuple<std::string, uint32_t, uint32_t, uint32_t, uint32_t>> fields;
    for (const C2FieldList& list : {C2HdrStaticMetadataStruct::FieldList(), C2TemporalLayeringStruct::FieldList(),
                                    C2StreamGopTuning::output::FieldList()}) {
        for (const C2FieldDescriptor& field : list)
            fields.emplace_back(field.name, field.type, field.extent, field.offset, field.size);
    }
    const decltype(fields) expected{
        {"mastering", 0x20002, 1, 0, 40}, {"max-cll", 7, 1, 40, 4},      {"max-fall", 7, 1, 44, 4},
        {"layer-count", 2, 1, 0, 4},      {"b-layer-count", 2, 1, 4, 4}, {"bitrate-ratios", 7, 0, 8, 4},
        {"values", 0x20004, 0, 0, 8},
    };
    EXPECT_EQ(fields, expected);
}

TEST(Codec2Test, EnumerationsPublishTheValuesThatTheCompilerGaveThem) {
    EXPECT_THAT(C2FieldDescriptor::namedValuesFor<C2Color::range_t>(),
                ElementsAre(Pair("RANGE_UNSPECIFIED", 0), Pair("RANGE_FULL", 1), Pair("RANGE_LIMITED", 2),
                            Pair("RANGE_OTHER", 255)));
    const auto levels = C2ProfileLevelStruct::FieldList().back().namedValues;
    EXPECT_THAT(levels, Contains(Pair("LEVEL_HEVC_HIGH_5_1", 0x6103)));
    // The last level guards against a long enumeration being cut short.
    EXPECT_THAT(levels.back(), Pair("LEVEL_AV1_7_3", C2Config::LEVEL_AV1_7_3));
}

TEST(Codec2Test, EnumeratorsOfAnySpellingPublishTheirOwnValues) {
    // Declaration order is kept, and ALIAS appears beside SHIFTED although both are 4. FOLLOWING
    // has no value of its own and continues from 1 to 2; LAST must stay positive and not turn into
    // -1.
    EXPECT_THAT(C2FieldDescriptor::namedValuesFor<Spelling>(),
                ElementsAre(Pair("SHIFTED", 4), Pair("PARENTHESISED", 1), Pair("FOLLOWING", 2), Pair("HEX", 16),
                            Pair("SUM", 17), Pair("CHARACTER", 65), Pair("ALIAS", 4), Pair("LAST", 0xFFFFFFFF)));
    EXPECT_THAT(C2FieldDescriptor::namedValuesFor<Scope::member_t>(),
                ElementsAre(Pair("M_SHIFTED", int64_t{1} << 40), Pair("M_NEXT", (int64_t{1} << 40) + 1),
                            Pair("M_MASK", (int64_t{1} << 40) + 3)));
}

TEST(Codec2Test, SupportedValuesAreJudgedInTheFieldsOwnType) {
    using Field = C2FieldDescriptor;
    // Each row has one value that is supported and one that is not. 4095 lies off the step of 16.
    // 0xFFFFFFF4 is -12 as an INT32; read unsigned, the minimum would exceed 51. The INT64 span
    // overflows signed arithmetic, yet only even values fit. A float step of 0 allows the whole
    // range, and NAN is never inside. A set holds just its members, so 12 fails although it is 4 |
    // 8.
    const struct {
        Field::Type type;
        C2FieldSupportedValues values;
        C2Value inside;
        C2Value outside;
    } kCases[] = {
        {Field::UINT32, C2SupportedRange{128, 4096, 16}, 4096, 4095},
        {Field::INT32, C2SupportedRange{0xFFFFFFF4u, 51}, -12, -13},
        {Field::INT64, C2SupportedRange{INT64_MIN, INT64_MAX, 2}, INT64_MAX - 1, INT64_MAX},
        {Field::FLOAT, C2SupportedRange{0, 1000, 0}, 999.5f, 1000.5f},
        {Field::FLOAT, C2SupportedRange{0, 120, 30}, 90, NAN},
        {Field::UINT32, C2SupportedValueSet{C2Config::P_FRAME, 8}, 4u, 12},
    };
    for (const auto& [type, values, inside, outside] : kCases) {
        const C2ParamFieldValues field({.type = type}, values);
        EXPECT_TRUE(field.supports(inside));
        EXPECT_FALSE(field.supports(outside));
    }
}

}  // namespace
