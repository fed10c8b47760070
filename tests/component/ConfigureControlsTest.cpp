// Which controls a list of parameters comes to, and which failures it reports.
#include "ConfigureSupport.h"

namespace kv2::test {
namespace {

// A failure is reported by the low 16 bits of the index alone, so 0xD2001000 comes back as 0x1000.
// The upper bits still decide whether a parameter applies: the table of cases clears bit 28 to
// address the other port, which turns this index into 0xC2001000 and has it ignored on an encoder.
constexpr uint32_t kBitrate = 0xD2001000;
constexpr uint32_t kBitrateMode = 0x52001001;
constexpr uint32_t kLayerBitrates = 0x5200C041;
constexpr uint32_t kInitialQp = 0x9200800D;
constexpr uint32_t kFrameQp = 0x5200800C;
constexpr uint32_t kGop = 0x52012004;
constexpr uint32_t kProfileLevel = 0xD200C04D;
constexpr uint32_t kRotation = 0x4200C00B;
constexpr uint32_t kMirror = 0x4200C01A;
constexpr uint32_t kTileStats = 0xC200C018;
// Stands for the largest word a client can send. Rows that use it check arithmetic at its upper
// end: tile statistics full of it still come to 126552, and as a slice spacing or a deblocking
// mode it has to be a failure, not wrap to a small valid number.
constexpr uint32_t kMost = UINT32_MAX;

// One parameter, configured alone, with the controls that it comes to in the order they are
// written. A row needs at least one control, because the second half of the test refuses the first
// of them.
struct Setting {
    Codec codec;
    // Numbers are cut, not rounded, on their way to a control: 9.9F arrives as 9, -9.9F as 0, and
    // 29.97F as 29 << 16. The word 0x3C8000 is 60.5 in 16.16 fixed point and arrives as 60 << 16.
    Param param;
    Controls controls;
    /// With `OnlyLogged`, a refusal of the first control is no failure.
    enum { Recorded, OnlyLogged } refusal = Recorded;
};

// Some parameters are lists in themselves. GOP words go in pairs, and the last pair of a kind
// counts: (4, 10), (0xC, 2), (4, 29) sends 29 and 2, while an empty list sends two zeros. QP
// ranges go in threes: (2, 10, 40) sends 10 and 40 to the controls of key 2, (8, 12, 44) sends 12
// and 44 to those of key 8. Initial QPs pair a value with a switch, so in 20, 1, 22, 0, 24, 1 the
// 22 is left out.
const Setting kSettings[] = {
    {kAvcEncoder, {kBitrate, {4'000'000}}, {{0x9909CF, 4'000'000}}},
    {kAvcEncoder, {kBitrateMode, {0x7F000000}}, {{0x9909D7, 0}}},
    {kAvcEncoder, {kBitrateMode, {0}}, {{0x9909D7, 1}, {0x9909CE, 1}, {0x990B86, 2}}, Setting::OnlyLogged},
    {kAvcEncoder, {kBitrateMode, {1}}, {{0x9909D7, 1}, {0x9909CE, 1}}, Setting::OnlyLogged},
    {kAvcEncoder, {kBitrateMode, {2}}, {{0x9909D7, 1}, {0x9909CE, 0}}, Setting::OnlyLogged},
    {kHeicEncoder, {kBitrateMode, {0}}, {{0x9909D7, 1}, {0x9909CE, 2}}, Setting::OnlyLogged},
    {kAvcEncoder, {0x52001002, {80}}, {{0x990B85, 80}}},
    {kAvcEncoder, {0x52001003, {50}}, {{0x99202F, 50}}},
    {kAvcEncoder, {0x5200C040, {9'000'000}}, {{0x9909D0, 9'000'000}}},
    {kAvcEncoder, {0x5200C031, {25}}, {{0x99200F, 25}}},
    {kAvcEncoder, {0x4200C01C, {500}}, {{0x9909E1, 500}}},
    {kAvcEncoder, {0x5200C02E, {1}}, {{0x99200E, 1}}},
    {kAvcEncoder, {0x5200C02E, {2}}, {{0x99200E, 0}}},
    {kAvcEncoder,
     {0x52011812, {2, 10, 40, 8, 12, 44}},
     {{0x990A81, 10}, {0x990A82, 40}, {0x990A85, 12}, {0x990A86, 44}}},
    {kAvcEncoder, {kInitialQp, {20, 1, 22, 0, 24, 1}}, {{0x990A5E, 20}, {0x990A60, 24}}},
    {kHevcEncoder, {kFrameQp, {30, 0}}, {{0x990B5A, 30}, {0x990B5B, 30}, {0x990B5C, 30}}},
    {kAvcEncoder, {0x9200C00A, {5, word(-12)}}, {{0x990A80, -12}}},
    {kAvcEncoder, {0xA0001004, {2}}, {{0x990B84, 1}, {0x9909D8, 1}}},
    {kAvcEncoder, {kGop, {4, 10, 0xC, 2, 4, 29}}, {{0x9909CB, 29}, {0x9909CA, 2}}},
    {kAvcEncoder, {kGop, {}}, {{0x9909CB, 0}, {0x9909CA, 0}}},
    {kAvcEncoder, {0x52002006, {1}}, {{0x9909E5, 1}}},
    {kAvcEncoder, {0x52002006, {2}}, {{0x9909E5, 0}}},
    {kAvcEncoder, {0x52012007, {3, 0}}, {{0x990A7B, 1}, {0x990A7C, 1}, {0x990A7D, 2}}},
    {kAvcEncoder, {0x5200C01B, {7}}, {{0x9909E6, 7}}},
    {kAvcEncoder, {0x5200200A, {1, word(9.9F)}}, {{0x99200B, 9}}},
    {kAvcEncoder, {0x5200200A, {1, word(-9.9F)}}, {{0x99200B, 0}}},
    {kAvcEncoder, {0x5200200A, {0, word(9.9F)}}, {{0x99200B, 0}}},
    {kAvcEncoder, {0x9200C043, {1}}, {{0x99200C, 1}}},
    {kAvcEncoder, {0x82008008, {2}}, {{0x9909E8, 2}}},
    {kAvcEncoder, {0x4200800E, {3}}, {{0x9909EA, 3}}},
    {kAvcEncoder, {0x4200800F, {1}}, {{0x9909E9, 1}}},
    {kAvcEncoder, {0x52008009, {1}}, {{0x9909DD, 2}, {0x9909DB, 1}}},
    {kAvcEncoder, {0x5200800A, {40, 1}}, {{0x9909DD, 1}, {0x9909DC, 40}, {0x99203D, 1}}},
    {kAvcEncoder, {0x9200C025, {7}}, {{0x990A65, 1}}},
    {kAvcEncoder, {0x5200C015, {2}}, {{0x990A6A, 2}, {0x990A68, 0}, {0x990A69, 0}}},
    {kHevcEncoder, {0x5200C03A, {4}}, {{0x990B7A, 1}, {0x990B7B, 3}}},
    {kAvcEncoder, {0x5200C048, {5}}, {{0x9909E7, 1}}},
    {kAvcEncoder, {0x9200C04F, {1}}, {{0x992043, 1}}},
    {kAvcEncoder, {kProfileLevel, {0x5002, 0x500C}}, {{0x990A6B, 2}, {0x990A67, 12}}},
    {kAvcEncoder, {kProfileLevel, {0x5004, 0}}, {{0x990A6B, 4}}},
    {kHevcEncoder, {kProfileLevel, {0x6001, 0x6101}}, {{0x990B67, 2}, {0x990B6A, 1}, {0x990B68, 6}}},
    {kAvcEncoder, {kRotation, {270}}, {{0x980922, 270}}},
    {kAvcEncoder, {kRotation, {45}}, {{0x980922, 0}}},
    {kAvcEncoder, {0x4200C019, {0x014000F0}}, {{0x992010, 1}, {0x992011, 0x014000F0}}},
    {kAvcEncoder, {0xC200C022, {4}}, {{0x992028, 4}}},
    {kAvcEncoder, {0x8200C01E, {1}}, {{0x992003, 1}}},
    {kAvcEncoder, {kTileStats, {2, 1, 1, 1, 1, 1, 1, 1, 1}}, {{0x99202C, 126552}}, Setting::OnlyLogged},
    {kAvcEncoder,
     {kTileStats, {3, 1, kMost, kMost, kMost, kMost, kMost, kMost, kMost}},
     {{0x99202C, 126552}},
     Setting::OnlyLogged},
    {kAvcEncoder, {kTileStats, {4, 1, 0, 0, 0, 9, 0, 0, 0}}, {{0x99202C, 131072}}, Setting::OnlyLogged},
    {kAvcEncoder, {kTileStats, {5, 1, 0, 0, 0, 9, 0, 0, 0}}, {{0x99202C, 65536}}, Setting::OnlyLogged},
    {kAvcEncoder, {kTileStats, {4, 0, 0, 0, 0, 9, 0, 0, 0}}, {{0x99202C, 65536}}, Setting::OnlyLogged},
    {kAvcEncoder, {kTileStats, {4, 1, 0, 0, 0, 0, 0, 0, 0}}, {{0x99202C, 65536}}, Setting::OnlyLogged},

    {kAvcDecoder, {0xD2002000, {word(29.97F)}}, {{0x992005, 29 << 16}}, Setting::OnlyLogged},
    {kAvcDecoder, {0x5200C029, {0x3C8000}}, {{0x992005, 60 << 16}}, Setting::OnlyLogged},
    {kAvcDecoder, {0x60000823, {word(120.F)}}, {{0x992006, 120 << 16}}},
    {kAvcDecoder, {0x60000824, {1}}, {{0x99202A, -1}}},
    {kAvcDecoder, {0x60000824, {word(INT32_MIN)}}, {{0x99202A, 1}}},
    {kAvcDecoder, {0xA000C049, {1}}, {{0x99203E, 1}}},
    {kAvcDecoder, {0xA000C04B, {300}}, {{0x99203F, 300}}},
    {secure(kAvcDecoder), {0x60000825, {1}}, {{0x992001, 1}}},
    {kAvcDecoder, {0x60004013, {1}}, {{0x992003, 1}}, Setting::OnlyLogged},
    {kAvcDecoder, {0x5200C00C, {1}}, {{0x990B8E, 1}, {0x992003, 1}}},
    {kAvcDecoder, {0xA000C011, {1}}, {{0x9909D4, 1}}},
    {kAvcDecoder, {0x8200C051, {5}}, {{0x992044, 1}}},
    {kAvcDecoder, {0x8200C051, {0}}, {{0x992044, 0}}},
    {kAvcDecoder, {0xC200C052, {256}}, {{0x992045, 256}}},
    {kAvcDecoder, {0x82008006, {1}}, {{0x992029, 1}}},
    {kAvcDecoder, {0x8200C037, {1}}, {{0x992034, 1}}},
};

// Each row runs twice on one component: once with a willing device, where exactly the listed
// controls and no failure are expected, and once with the first control refused. The second run
// also shows that a parameter already in force is written again, since otherwise there would be
// nothing to refuse.
TEST(ConfigureControls, EachSettingWritesItsControlsAndReportsARefusal) {
    for (const Setting& setting : kSettings) {
        SCOPED_TRACE(setting.param);
        // A new component for each row, since values such as the bitrate or the initial QPs
        // outlive a call and would change what later rows write.
        Configured component(setting.codec);
        EXPECT_EQ(component.configure({setting.param}), Outcome{setting.controls});

        // Only writes of the first control fail. For the bitrate modes that is 0x9909D7, whose
        // refusal is logged but not reported, as the rows marked OnlyLogged say.
        emulator::inject({.request = VIDIOC_S_CTRL, .control = setting.controls.front().id});
        const Outcome refused = component.configure({setting.param});
        // One refused control does not fail the call. A caller who looks at the status alone would
        // miss it, so the list of failures has to be checked as well.
        EXPECT_EQ(refused.status, KV2_OK);
        EXPECT_EQ(refused.failures, setting.refusal == Setting::Recorded ? Keys{setting.param.index & 0xFFFF} : Keys{});
    }
}

// A whole list of parameters in one call, for what a single parameter cannot show: which of two
// entries counts, whether order matters, and whether the rest of the list still runs after a bad
// entry.
struct Case {
    const char* name;
    Codec codec;
    // Order in the list is part of the case. With the 10-bit format 0x36 standing last, the two
    // 0x5200C02E entries ahead of it already give 1 for mode 2 and 0 for mode 1, the reverse of
    // the plain AVC rows in the settings table. The format therefore has to be taken in before the
    // other entries are handled.
    Params params;
    // Controls, failed keys and status, in this order. A row that names only controls expects no
    // failure and the default status, and {} expects that nothing was written at all.
    Outcome outcome;
    // JSON for the target in force during the case. Rotation shows why it matters: 90 degrees
    // writes 0x980922 under the empty object, and nothing once private_enc_b2x_rotation is set.
    const char* target = "{}";
};

// A harmless entry that tells whether a call went on. Placed behind an unknown profile its control
// is still written; placed behind an unknown bitrate mode or level it is not, because those end
// the call. In the secure mode case it stands first and so is written before the call ends.
const Param kQuality{0x52001002, {80}};
const emulator::Control kQualityControl{0x990B85, 80};

// The words of a layer bitrate are a count, a switch and six rates. From 2, 1, 100, 200, 300 only
// 100 and 200 are sent, as the count is 2. With the switch at 0 the plain bitrate, 900, is sent
// instead, or nothing if none was set. Seven layers cannot fit six rates and fail, under the key
// 0x1000 if the list also has a bitrate and under 0xC041 if the layers stand alone.
const Case kCases[] = {
    {"layers replace the bitrate, and the last ones count",
     kAvcEncoder,
     {{kLayerBitrates, {1, 1, 5, 0, 0, 0, 0, 0}}, {kBitrate, {900}}, {kLayerBitrates, {2, 1, 100, 200, 300, 0, 0, 0}}},
     {{{0x990A87, 100}, {0x990A88, 200}}}},
    {"layers without distribution",
     kAvcEncoder,
     {{kBitrate, {900}}, {kLayerBitrates, {2, 0, 100, 200, 0, 0, 0, 0}}},
     {{{0x9909CF, 900}}}},
    {"layers alone",
     kAvcEncoder,
     {{kLayerBitrates, {2, 1, 100, 200, 0, 0, 0, 0}}},
     {{{0x990A87, 100}, {0x990A88, 200}}}},
    {"layers alone, and the last ones count",
     kAvcEncoder,
     {{kLayerBitrates, {1, 1, 5, 0, 0, 0, 0, 0}}, {kLayerBitrates, {2, 1, 100, 200, 0, 0, 0, 0}}},
     {{{0x990A87, 100}, {0x990A88, 200}}}},
    {"layers alone without distribution and no bitrate yet",
     kAvcEncoder,
     {{kLayerBitrates, {2, 0, 100, 200, 0, 0, 0, 0}}},
     {}},
    {"seven layers alone", kAvcEncoder, {{kLayerBitrates, {7, 1, 1, 2, 3, 4, 5, 6}}}, {{}, {0xC041}}},
    {"HEIC has no layer bitrates", kHeicEncoder, {{kLayerBitrates, {2, 1, 100, 200, 0, 0, 0, 0}}}, {}},
    {"seven layers", kAvcEncoder, {{kBitrate, {900}}, {kLayerBitrates, {7, 1, 1, 2, 3, 4, 5, 6}}}, {{}, {0x1000}}},
    {"HEIC has no bitrate", kHeicEncoder, {{kBitrate, {900}}}, {}},
    {"initial QPs win before the start",
     kAvcEncoder,
     {{kInitialQp, {20, 1, 0, 0, 0, 0}}, {kFrameQp, {30, 1}}},
     {{{0x990A5E, 20}, {0x990A5E, 20}}}},
    {"a bad QP range spares the next",
     kAvcEncoder,
     {{0x52011812, {1, 0, 9, 3, 0, 9, 4, 5, 6}}},
     {{{0x990A83, 5}, {0x990A84, 6}}, {0x1812, 0x1812}}},
    {"adaptive coding goes by the depth, wherever the format stands",
     kHevcEncoder,
     {{0x5200C02E, {2}}, {0x5200C02E, {1}}, {0xC2001802, {0x36}}},
     {{{0x99200E, 1}, {0x99200E, 0}}}},
    {"values that mean nothing to send",
     kAvcEncoder,
     {{0x9200C00A, {3, 0x7FFFFFFF}}, {0x52008009, {0}}, {0x5200800A, {0, 1}}, {0x60000825, {0}}},
     {}},
    {"the largest slice spacing does not wrap to none", kAvcEncoder, {{0x52008009, {kMost}}}, {{}, {0x8009}}},
    {"no such deblocking", kAvcEncoder, {{0x5200C015, {3}}, {0x5200C015, {kMost}}}, {{}, {0xC015, 0xC015}}},
    {"no such profile", kAvcEncoder, {{kProfileLevel, {0x1234, 0x500C}}, kQuality}, {{kQualityControl}, {0xC04D}}},
    {"the other port",
     kAvcEncoder,
     {{0xC2001000, {900}},
      {0x42001001, {1}},
      {0x42012004, {4, 9}},
      {0x4200C015, {1}},
      {0x5200C019, {2}},
      {0x5200C00B, {90}},
      {0xC200C04D, {0x5002, 0}}},
     {}},
    {"another stream", kAvcEncoder, {{0x52101002, {80}}}, {{kQualityControl}}},
    {"a decoder's setting on an encoder", kAvcEncoder, {{0x5200C00C, {1}}}, {}},
    {"an encoder's settings on a decoder", kAvcDecoder, {{0x52012007, {3, 0}}, {0x9200C04F, {1}}}, {}},
    {"rotation is another engine's",
     kAvcEncoder,
     {{kRotation, {90}}},
     {},
     R"({"features": {"private_enc_b2x_rotation": true}})"},
    {"mirroring is another engine's", kAvcEncoder, {{kMirror, {3}}}, {}},
    {"mirroring is the device's",
     kAvcEncoder,
     {{kMirror, {2}}},
     {{{0x980915, 0}, {0x980914, 1}}},
     R"({"features": {"private_enc_vpss_flip": true}})"},
    {"an unknown bitrate mode ends the call",
     kAvcEncoder,
     {{kBitrateMode, {5}}, kQuality},
     {{{0x9909D7, 1}}, {}, KV2_BAD_VALUE}},
    {"an unknown level ends the call",
     kAvcEncoder,
     {{kProfileLevel, {0x5002, 0x1234}}, kQuality},
     {{{0x990A6B, 2}}, {}, KV2_BAD_VALUE}},
    {"secure mode on a plain variant ends the call",
     kAvcEncoder,
     {kQuality, {0x60000825, {1}}, {kBitrate, {900}}},
     {{kQualityControl}, {}, KV2_CANNOT_DO}},
};

// A failure belongs to an entry, not to a key: two bad QP ranges in one parameter give 0x1812
// twice, and two unknown deblocking modes give 0xC015 twice. The lists are compared whole, so
// merging duplicates would break these cases.
TEST(ConfigureControls, ListsHaveTheirOutcome) {
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.name);
        // Has to come before the component is built and to outlive its configuration, because the
        // features decide which settings the component hands to the device. Its scope ends with
        // the row, so one target does not reach the next.
        const ScopedTargetSpec target(test.target);
        EXPECT_EQ(Configured(test.codec).configure(test.params), test.outcome);
    }
}

// When a list has layers but no bitrate, the component falls back on the bitrate from an earlier
// call. It must remember the 900 even after layers have replaced it on the device, or switching
// distribution off could not restore the total.
TEST(ConfigureControls, LayerBitratesAloneComeWithTheBitrateInForce) {
    const Param distributed{kLayerBitrates, {2, 1, 100, 200, 0, 0, 0, 0}};
    const Param undistributed{kLayerBitrates, {2, 0, 100, 200, 0, 0, 0, 0}};
    const Controls layers{{0x990A87, 100}, {0x990A88, 200}};
    const Controls total{{0x9909CF, 900}};
    // Three ways to arrive at the same state: the bitrate alone, the bitrate with layers in one
    // call, and the layers in a call of their own. All have to leave 900 as the bitrate in force.
    const std::vector<Params> kEarlierCalls[] = {
        {{{kBitrate, {900}}}},
        {{{kBitrate, {900}}, distributed}},
        {{{kBitrate, {900}}}, {distributed}},
    };
    for (const auto& earlier : kEarlierCalls) {
        SCOPED_TRACE(testing::PrintToString(earlier));
        Configured encoder(kAvcEncoder);
        for (const Params& call : earlier) encoder.configure(call);
        EXPECT_EQ(encoder.configure({undistributed}), Outcome{total});
        EXPECT_EQ(encoder.configure({distributed}), Outcome{layers});

        // Refuses the total bitrate although the client sent only layers. The failure must carry
        // 0xC041, the key that stands in the list, and not 0x1000, which the client did not ask
        // for in this call.
        emulator::inject({.control = total.front().id});
        EXPECT_EQ(encoder.configure({undistributed}).failures, Keys{0xC041});
    }
}

// Checks the record of all device calls and not only the controls, so a needless read would fail
// the test too.
TEST(ConfigureControls, AnEmptyListLeavesTheDeviceAlone) {
    Configured encoder(kAvcEncoder);
    EXPECT_EQ(encoder.configure({}), Outcome{});
    EXPECT_THAT(emulator::calls(), testing::IsEmpty());
}

// Calls configureV2 directly, because the test needs a null entry and a failure list that already
// holds something, neither of which the helper's list of Param values offers.
TEST(ConfigureControls, FailuresAreAppendedAndNullOrUnknownEntriesSkipped) {
    Configured encoder(kAvcEncoder);
    ParamVector params;
    params.push_back(nullptr);
    // An index that the component does not know. It is logged and passed over, and does not show
    // up among the failures.
    params.push_back(Param{0x52002005, {1, 0}}.make());
    params.push_back(Param{kBitrate, {900}}.make());
    params.push_back(Param{kFrameQp, {30, 1}}.make());
    emulator::inject({.control = 0x9909CF});

    // The 7 is there before the call and has to be there after it: the component appends to the
    // caller's list and does not clear it.
    Keys failures{7};
    EXPECT_EQ(encoder->configureV2(params, &failures), KV2_OK);
    EXPECT_EQ(failures, (Keys{7, 0x1000}));
    // The frame QP stands behind the refused bitrate, so its 30 on the device proves that the loop
    // went on.
    EXPECT_EQ(emulator::control(0x990A5E), 30);
    EXPECT_EQ(encoder.log.count("Failed to set Bitrate in output port"), 1U);
    // Exactly one line for two skipped entries: the unknown index is logged, the null pointer is
    // passed over in silence.
    EXPECT_EQ(encoder.log.count("unknown/unsupported param"), 1U);
}

// The length is checked before anything else is asked about a parameter. A whole 0x5200C00C is
// ignored on an encoder, as it is a decoder's setting, but here, without its words, the same index
// counts as a failure.
TEST(ConfigureControls, AParameterThatIsTooShortIsOneFailureAndNothingElse) {
    const uint32_t indices[] = {
        0x5001081A, 0x60000823, 0x60000824, 0x60000825, 0xD2000808, 0xD2001000, 0x52001001, 0x52001002, 0x52001003,
        0xA0001004, 0xC2001800, 0xC2001801, 0xC2001802, 0xC2001809, 0xC200180A, 0xC2011813, 0xD2001814, 0xD2002000,
        0x52002006, 0x52012007, 0x5200200A, 0xD2002800, 0x60004013, 0xD200401B, 0xD2008005, 0x82008006, 0x82008008,
        0x52008009, 0x5200800A, 0xC200800B, 0x5200800C, 0x9200800D, 0x4200800E, 0x4200800F, 0xC2018010, 0xD200C004,
        0xD200C005, 0xD200C006, 0xD200C007, 0xD200C008, 0xD200C009, 0x9200C00A, 0x4200C00B, 0x5200C00C, 0xC200C00F,
        0x4200C010, 0xA000C011, 0x5200C015, 0xC200C018, 0x4200C019, 0x4200C01A, 0x5200C01B, 0x4200C01C, 0x9200C01D,
        0x8200C01E, 0x8200C021, 0xC200C022, 0xC200C023, 0x9200C025, 0xD200C027, 0x9200C028, 0x5200C029, 0x5200C02E,
        0x5200C031, 0x8200C033, 0x8200C037, 0x8200C038, 0x5200C03A, 0xD200C03D, 0xD200C03F, 0x5200C040, 0x5200C041,
        0x9200C043, 0xD200C045, 0x8200C047, 0x5200C048, 0xA000C049, 0xA000C04B, 0xD200C04D, 0xC200C04E, 0x9200C04F,
        0x8200C050, 0x8200C051, 0xC200C052};
    // These three have words, but too few: 100 do not fill 0xC200800B, three GOP words are a pair
    // and a half, and two words are less than one QP range of three. A list with a broken tail
    // fails as a whole, so the complete pair (4, 29) is not applied either.
    Params params{{0xC200800B, Words(100)}, {kGop, {4, 29, 0xC}}, {0x52011812, {2, 10}}};
    for (const uint32_t index : indices) params.push_back({index, {}});
    Keys keys;
    // Built in the order of the parameters, with one key for each, so the comparison also fixes
    // the order of the failures and rules out a second report for the same entry.
    for (const Param& param : params) keys.push_back(param.index & 0xFFFF);

    Configured encoder(kDolbyEncoder);
    EXPECT_EQ(encoder.configure(params), (Outcome{{}, keys}));
    EXPECT_THAT(emulator::calls(), testing::IsEmpty());
    EXPECT_THAT(encoder.config().metaConfigs(), testing::IsEmpty());
}

// Once frames are flowing, these settings are held back and travel with the next input buffer, so
// that they take effect at a known frame. The calls themselves write nothing, hence the empty
// outcomes.
TEST(ConfigureControls, ARunningEncoderSendsGopSizeAndFrameQpWithTheNextInput) {
    Configured encoder(kAvcEncoder);
    encoder.startEncoding();
    EXPECT_EQ(encoder.configure({{kGop, {4, 14, 0xC, 0}}, {kFrameQp, {30, 0}}}), Outcome{});
    // Before the start an initial QP beats a frame QP; after it, it comes too late. It is neither
    // sent nor reported, so the 20 does not appear below.
    EXPECT_EQ(encoder.configure({{kInitialQp, {20, 1, 0, 0, 0, 0}}}), Outcome{});
    // Replaces the 30 that is still waiting. Only one value for each frame type goes out, the last
    // one asked for.
    EXPECT_EQ(encoder.configure({{kFrameQp, {33, 1}}}), Outcome{});

    ASSERT_NO_FATAL_FAILURE(encoder.encode(0));
    // The B-frame count of 0 is what the encoder already runs with, so 0x9909CA is not among the
    // controls; only the new distance of 14 is.
    EXPECT_EQ(emulator::inputs().front().controls,
              (Controls{{0x9909CB, 14}, {0x990A5E, 33}, {0x990A5F, 33}, {0x990A60, 33}}));
}

TEST(ConfigureControls, ARunningEncoderTakesWhatItCanAndRefusesWhatItCannot) {
    // The first word counts all layers, the second those of B-frames. The control 0x990A7D gets
    // one less than the count for a P hierarchy, so {3, 0} gives 2 and {4, 0} gives 3, whereas {3,
    // 3} gives 3.
    constexpr uint32_t kLayering = 0x52012007;
    constexpr uint32_t kSlicesByBytes = 0x52008009;
    // Both slice modes share the control 0x9909DD, with 1 for macroblocks and 2 for bytes. A zero
    // therefore may only end its own mode: {0, 0} here must not switch off slices that were set by
    // bytes.
    constexpr uint32_t kSlicesByMacroblocks = 0x5200800A;
    // A small value picks a kind of blur, a large one packs a resolution: 0x014000F0 is 320 and
    // 240. While running, the kind is fixed, but a resolution may be exchanged for another, in
    // which case only 0x992011 is sent.
    constexpr uint32_t kBlur = 0x4200C019;
    const struct {
        const char* name;
        Params before;
        Params running;
        /// Of the call while running: what went to the device at once, and what failed.
        Outcome outcome;
        // What has to reach the device together with a frame. A refused change must leave this
        // empty too, or the device would get a setting that the client was told had failed.
        Controls withNextInput;
    } cases[] = {
        {"new ratios keep a B hierarchy",
         {{kLayering, {3, 3}}},
         {{kLayering, {3, 3, word(0.5F), word(0.75F)}}},
         {},
         {{0x990A7D, 3}}},
        {"a P hierarchy changes its count", {{kLayering, {3, 0}}}, {{kLayering, {4, 0}}}, {}, {{0x990A7D, 3}}},
        {"a B hierarchy keeps its count", {{kLayering, {3, 3}}}, {{kLayering, {3, 1}}}, {{}, {0x2007}}, {}},
        {"B-layers cannot begin", {}, {{kLayering, {3, 2}}}, {{}, {0x2007}}, {}},
        {"slices by macroblocks end",
         {{kSlicesByMacroblocks, {40, 1}}},
         {{kSlicesByMacroblocks, {0, 0}}},
         {{{0x9909DD, 0}, {0x99203D, 0}}},
         {}},
        {"slices by bytes end", {{kSlicesByBytes, {8000}}}, {{kSlicesByBytes, {0}}}, {{{0x9909DD, 0}}}, {}},
        {"no slices stay none", {}, {{kSlicesByMacroblocks, {0, 0}}, {kSlicesByBytes, {0}}}, {}, {}},
        {"slices by bytes outlive the end of others",
         {{kSlicesByBytes, {8000}}},
         {{kSlicesByMacroblocks, {0, 0}}},
         {},
         {}},
        {"B-frames go on", {{kGop, {4, 29, 0xC, 2}}}, {{kGop, {4, 14, 0xC, 0}}}, {{}, {0x2004}}, {}},
        {"B-frames cannot begin", {}, {{kGop, {4, 14, 0xC, 1}}}, {{}, {0x2004}}, {}},
        {"the same B-frames", {{kGop, {4, 29, 0xC, 2}}}, {{kGop, {4, 14, 0xC, 2}}}, {}, {{0x9909CB, 14}}},
        {"another kind of blur", {}, {{kBlur, {2}}}, {{}, {0xC019}}, {}},
        {"the blur in force", {{kBlur, {2}}}, {{kBlur, {2}}}, {}, {}},
        {"another blur resolution", {{kBlur, {0x014000F0}}}, {{kBlur, {0x00A00078}}}, {}, {{0x992011, 0x00A00078}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Configured encoder(kAvcEncoder);
        // Confirms the starting point. If the setup were refused, a case such as the one in which
        // slices end would pass or fail for the wrong reason.
        EXPECT_EQ(encoder.configure(test.before).failures, Keys{});
        encoder.startEncoding();
        EXPECT_EQ(encoder.configure(test.running), test.outcome);

        ASSERT_NO_FATAL_FAILURE(encoder.encode(0));
        EXPECT_EQ(emulator::inputs().front().controls, test.withNextInput);
    }
}

// V4L2 may adjust a control to its range or step and still report success. The component therefore
// has to compare what it asked for with what is in force: 150 that turns into 200, or 10000 that
// is cut to 8192, is a failure even though no call returned an error.
TEST(ConfigureControls, AValueThatTheDeviceKeepsAnotherOfIsAFailure) {
    const struct {
        Codec codec;
        Param param;
        uint32_t control;
        // Read back from the device after the call. The adjusted value stays in force; the
        // component reports the difference but does not restore what was there before.
        int32_t inForce;
    } cases[] = {
        {kAvcEncoder, {0x4200C01C, {150}}, V4L2_CID_MPEG_VIDEO_VBV_DELAY, 200},
        {kAvcEncoder, {0x5200C031, {150}}, V4L2_CID_MPEG_ZDRV_QUALITY_BITRATE_BOOST, 100},
        // A mark beyond the device's slots would overwrite one of them.
        {kAvcEncoder, {0x4200800F, {5}}, V4L2_CID_MPEG_VIDEO_FRAME_LTR_INDEX, 0},
        {kAvcDecoder, {0xC200C052, {10000}}, V4L2_CID_MPEG_ZDRV_EARLY_NOTIFY_LINE_COUNT, 8192},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.param);
        Configured component(test.codec);
        EXPECT_EQ(component.configure({test.param}).failures, Keys{test.param.index & 0xFFFF});
        EXPECT_EQ(emulator::control(test.control), test.inForce);
    }
}

// While running, the control only travels with a later input, so the device cannot object during
// the call. The component has to check the index itself: 5 is refused at once and not queued, 2 is
// accepted, and only the 2 goes out with the frame.
TEST(ConfigureControls, ALongTermReferenceMarkBeyondTheDeviceIsRefusedWhileRunning) {
    Configured encoder(kAvcEncoder);
    encoder.startEncoding();
    EXPECT_EQ(encoder.configure({{0x4200800F, {5}}}), (Outcome{{}, {0x800F}}));
    EXPECT_EQ(encoder.configure({{0x4200800F, {2}}}), Outcome{});
    ASSERT_NO_FATAL_FAILURE(encoder.encode(0));
    EXPECT_EQ(emulator::inputs().front().controls, (Controls{{0x9909E9, 2}}));
}

}  // namespace
}  // namespace kv2::test
