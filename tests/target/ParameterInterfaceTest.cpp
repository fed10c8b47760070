// What the host's parameter interface passes on to the component, and in which calls.
#include <set>
#include <string>

#include "KV2Utils.h"
#include "TestComponent.h"

namespace kv2::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsSupersetOf;
using testing::Not;
using testing::UnorderedElementsAre;

using Bitrate = C2StreamBitrateInfo::output;
using LayerBitrates = C2VideoTemporalLayerBitrateTuning::output;

// Keeps the order and any duplicates, because several tests check in which order parameters are
// handed over.
std::vector<uint32_t> indicesOf(const host::ParamList& params) {
    std::vector<uint32_t> indices;
    for (const auto& param : params) indices.push_back(param->index());
    return indices;
}

using ParameterInterfaceTest = CapsTest;

/// What a client learns of a parameter from its description: "attributes 0x13; after 0xa000c049; default 0;
/// supported 8:any".
std::string describe(const TestComponent& component, uint32_t index) {
    const host::Parameter* parameter = component.find(index);
    // A missing parameter becomes text too, so a failed comparison names it instead of ending the
    // test with an exception from supported().
    if (parameter == nullptr) return "undefined";
    std::string text = formatText("attributes %#x; after", parameter->attributes());
    for (uint32_t dependency : parameter->dependencies()) text += formatText(" %#x", dependency);
    text += "; default";
    for (uint32_t word : wordsOf(parameter->defaultValue())) text += formatText(" %u", word);
    return text + "; supported " + component.supported(index);
}

// Without a driver every helper declares its fallback values.
TEST_F(ParameterInterfaceTest, ClientsSeeWhatEachKindOfHelperDeclared) {
    const TestComponent encoder(kAvcEncoder, nullptr);
    // In "8:128..4096/16" the 8 is the field's offset, followed by minimum, maximum and step.
    // Braces list single values, and "any" means that neither was declared. The last row ends
    // after "supported " because that parameter lists no fields.
    const std::pair<uint32_t, const char*> cases[] = {
        {0xD2001000, "attributes 0x3; after; default 20000000; supported 8:0..20000000/1"},
        {0x52001001, "attributes 0x3; after 0x52008007; default 3; supported 8:{1,0,3,2,7}"},
        {0xC2001800, "attributes 0x7; after; default 1920 1088; supported 8:128..4096/16 12:128..4096/16"},
        {0xA000C04B, "attributes 0x13; after 0xa000c049; default 0; supported 8:any"},
        {0xD200C04D, "attributes 0x30; after 0x9001080c 0xd2000808; default 0 0; supported 8:any 12:any"},
        {0xA0000804, "attributes 0x4b; after; default 2; supported "},
    };
    for (const auto& [index, expected] : cases) EXPECT_EQ(describe(encoder, index), expected);
}

TEST_F(ParameterInterfaceTest, EveryParameterStandsAfterThoseThatItDependsOn) {
    const TestComponent encoder(kHevcEncoder);
    std::set<uint32_t> defined;
    for (const auto& parameter : encoder.parameters()) {
        // Checked before the parameter's own index is added, so one that depends on itself, on a
        // later one or on one that the component lacks fails.
        EXPECT_THAT(defined, IsSupersetOf(parameter->dependencies())) << parameter->name();
        defined.insert(parameter->index());
    }
}

TEST_F(ParameterInterfaceTest, OnlyFlaggedDefaultsGoUnaskedAndOnlyOnce) {
    TestComponent decoder(kAvcDecoder.with(kSecureDecoder));
    // Nothing has been set, so what comes out are defaults alone. Taking them also uses them up,
    // which is why the second call below finds nothing.
    const auto calls = decoder.takeConfigureCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_THAT(indicesOf(calls[0]), UnorderedElementsAre(0x60000825, 0x60004013, 0x9200C028));
    EXPECT_TRUE(decoder.takeConfigureCalls().empty());
}

TEST_F(ParameterInterfaceTest, EachPortsFormatGoesAheadInACallOfItsOwn) {
    TestComponent encoder(kAvcEncoder);
    encoder.applyElements<C2PortBlockPoolsTuning::output>({0});
    encoder.apply<C2VideoDownScalarSetting::output>({320, 240});
    encoder.apply<C2StreamPixelFormatInfo::input>({0x7FA30C04});
    encoder.apply<C2StreamPictureSizeInfo::input>({1280, 720});
    encoder.apply<C2StreamProfileLevelInfo::output>({C2Config::PROFILE_AVC_MAIN});
    // Taken once after all the settings, so the split into three calls is the interface's own and
    // not a result of when each value was set.
    const auto calls = encoder.takeConfigureCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_THAT(indicesOf(calls[0]), UnorderedElementsAre(0xC2001800, 0xC2001802));
    // The output size was never set directly. It changed because of the scaler size of 320 x 240
    // and still gets a call of its own.
    EXPECT_THAT(indicesOf(calls[1]), ElementsAre(0xD2001800));
    const auto rest = indicesOf(calls[2]);
    EXPECT_THAT(rest, Contains(0xD200C04D));
    // The bitrate was neither set nor changed, and its default is not one of those sent unasked.
    EXPECT_THAT(rest, Not(Contains(Bitrate::kIndex)));
    // Iterators into the same list are compared, so this checks the order within the call.
    EXPECT_GT(std::ranges::find(rest, 0x5001081A), std::ranges::find(rest, 0x9200C01D));
}

TEST_F(ParameterInterfaceTest, ALaterChangeYieldsItselfAndItsConsequences) {
    TestComponent encoder(kAvcEncoder);
    // Clears away the defaults first, so that takeChanges() shows only what the next setting
    // causes.
    encoder.takeConfigureCalls();
    encoder.apply<C2StreamSyncFrameIntervalTuning::output>({2'000'000});
    const host::ParamList changes = encoder.takeChanges();
    // The parameter that was set comes first and the derived ones follow. The size is asserted
    // here because back() needs a list that isn't empty.
    ASSERT_THAT(indicesOf(changes), ElementsAre(0x52002005, 0x5200C000, 0x52012004));
    // The interval is given in microseconds. Two seconds at 30 frames a second are 60 frames, and
    // 59 remain besides the sync frame.
    EXPECT_THAT(wordsOf(*changes.back()), ElementsAre(4, 59, 0, 0));
}

TEST_F(ParameterInterfaceTest, RegionsGoWithAFrameOnlyWhenTheClientSetsThem) {
    TestComponent encoder(kAvcEncoder);
    encoder.takeConfigureCalls();
    encoder.apply<C2VideoROIMbmapInfo::input>({16});
    EXPECT_THAT(indicesOf(encoder.takeChanges()), ElementsAre(0xC2018010));
    encoder.apply<C2VideoRotationTuning::input>({90});
    // The rotation yields itself alone. The region map set before must not go out a second time
    // with it.
    EXPECT_THAT(indicesOf(encoder.takeChanges()), ElementsAre(0x4200C00B));
}

TEST_F(ParameterInterfaceTest, ARequestGoesEachTimeButARefusedValueNever) {
    TestComponent encoder(kAvcEncoder);
    encoder.takeConfigureCalls();
    // The second pass sets the value that is already there. For a request this still counts as a
    // change, since each one asks for another sync frame.
    for (int i = 0; i < 2; ++i) {
        encoder.apply<C2StreamRequestSyncFrameTuning::output>({C2_TRUE});
        EXPECT_THAT(indicesOf(encoder.takeChanges()), ElementsAre(0x52002006));
    }
    // Two kinds of failure, one for a value that the current state rules out and one for a
    // parameter that this encoder doesn't have. Neither may leave anything to be sent.
    EXPECT_EQ(encoder.apply<C2VideoDynamicFrameRateTuning::output>({2000 << 16}), C2_BAD_STATE);
    EXPECT_EQ(encoder.apply<C2VideoThumbnailModeSetting::input>({C2_TRUE}), C2_BAD_INDEX);
    EXPECT_TRUE(encoder.takeChanges().empty());
}

TEST_F(ParameterInterfaceTest, TheBitrateAndTheLayersBitratesGoTogetherAfterTheLayers) {
    TestComponent encoder(kAvcEncoder);
    encoder.takeConfigureCalls();
    encoder.apply<Bitrate>({1000});
    EXPECT_THAT(indicesOf(encoder.takeChanges()), ElementsAre(Bitrate::kIndex));
    encoder.applyElements<C2StreamTemporalLayeringTuning::output>({0.5f, 1}, {2, 0});
    // Only the layers were set, yet the bitrate goes along, after them and together with the
    // layers' shares.
    EXPECT_THAT(indicesOf(encoder.takeChanges()), ElementsAre(0x52012007, Bitrate::kIndex, LayerBitrates::kIndex));
    // The same 1000 as before. With layers in place it now brings the layers' bitrates too, where
    // the first time it went alone.
    encoder.apply<Bitrate>({1000});
    EXPECT_THAT(indicesOf(encoder.takeChanges()), ElementsAre(Bitrate::kIndex, LayerBitrates::kIndex));
}

TEST_F(ParameterInterfaceTest, ADependentsRefusalIsNotTheClientsResult) {
    TestComponent decoder(kAvcDecoder);
    decoder.apply<C2StreamMaxPictureSizeTuning::output>({640, 480});
    // Raising the output makes the maximum of 640 x 480 too small, so the maximum's setter
    // complains when it is run again. That shows only in the log, because the client asked for the
    // output size and got it.
    EXPECT_EQ(decoder.apply<C2StreamPictureSizeInfo::output>({1280, 720}), C2_OK);
    EXPECT_TRUE(mLog.contains("max size must equal to/greater than output size"));
}

TEST_F(ParameterInterfaceTest, ADefaultIsUntouchedUntilSetOrChanged) {
    TestComponent encoder(kAvcEncoder);
    EXPECT_TRUE(encoder.isUntouchedDefault(0x2004));
    encoder.apply<C2StreamFrameRateInfo::output>({60});
    EXPECT_FALSE(encoder.isUntouchedDefault(0x2000));
    // The frame rate alone was set, but 0x2004 is derived from it and so no longer counts as an
    // untouched default. 0x2007 does not follow the rate and still does.
    EXPECT_FALSE(encoder.isUntouchedDefault(0x2004));
    EXPECT_TRUE(encoder.isUntouchedDefault(0x2007));
}

TEST_F(ParameterInterfaceTest, EveryNestedStructureIsDescribed) {
    for (const Identity& identity : {kHevcDecoder, kHeicEncoder}) {
        const TestComponent component(identity);
        for (const auto& parameter : component.parameters()) {
            for (const C2FieldDescriptor& field : parameter->structure().fields) {
                if ((field.type & C2FieldDescriptor::STRUCT_FLAG) == 0) continue;
                // The low 17 bits of the type hold the structure's index. A client that meets the
                // field has to be able to look up its layout by that index.
                EXPECT_NE(component.findStruct(field.type & 0x1FFFF), nullptr) << parameter->name();
            }
        }
    }
}

}  // namespace
}  // namespace kv2::test
