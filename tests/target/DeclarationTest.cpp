// Which component offers which parameter, and the mechanism by which every helper defines its own.

#include <bit>

#include "CapsFactories.h"
#include "KV2Utils.h"
#include "TestComponent.h"

namespace kv2::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr uint32_t kAvcDec = 0x1, kHevcDec = 0x2, kVp9Dec = 0x4, kAv1Dec = 0x8, kDolbyDec = 0x10;
constexpr uint32_t kAvcEnc = 0x20, kHevcEnc = 0x40, kHeicEnc = 0x80, kDolbyEnc = 0x100, kLowLatency = 0x200;
constexpr uint32_t kPlainDecoders = kAvcDec | kHevcDec | kVp9Dec | kAv1Dec;
constexpr uint32_t kDecoders = kPlainDecoders | kDolbyDec;
constexpr uint32_t kEncoders = kAvcEnc | kHevcEnc | kHeicEnc | kDolbyEnc;
constexpr uint32_t kAll = kDecoders | kEncoders;

struct Offer {
    uint32_t index;
    const char* name;  ///< null where it depends on the kind of component
    uint32_t offeredBy;
    uint32_t attributes;
    uint32_t hostFlags;
};

/// In the order of the factory list.
constexpr Offer kOffers[] = {
    {0xA0000804, "component.kind", kAll, 0x4B, 0},
    {0xA0000805, "component.domain", kAll, 0x4B, 0},
    {0x60000825, "algo.secure-mode", kAll, 0x4B, 0},
    {0x5001081A, "output.buffers.pool-ids", kAll, 0x03, 0},
    {0xC2001802, "raw.pixel-format", kEncoders, 0x03, 0},
    {0xD2001802, "raw.pixel-format", kDecoders, 0x07, 0},
    {0x8200081B, "input.buffers.type", kAll, 0x4B, 0},
    {0x9200081B, "output.buffers.type", kAll, 0x4B, 0},
    {0x8001080C, "input.media-type", kAll, 0x4B, 0},
    {0x9001080C, "output.media-type", kAll, 0x4B, 0},
    {0xD2001800, nullptr, kAll, 0x07, 0},
    {0xC2001800, nullptr, kAll, 0x07, 0},
    {0x52002003, "raw.max-size", kDecoders, 0x03, 0},
    {0xC200081E, "input.buffers.max-size", kDecoders, 0x03, 0},
    {0xC2001801, "coded.crop", kEncoders, 0x06, 0},
    {0xD2002000, "coded.frame-rate", kAll, 0x03, 0},
    {0x60000823, "algo.rate", kAll, 0x03, 0},
    {0x60004013, "algo.low-latency", kLowLatency, 0x03, 1},
    {0x60000824, "algo.priority", kAll, 0x03, 0},
    {0xD200180A, "raw.hdr-static-info", kDecoders, 0x03, 0},
    {0xC2000808, "coded.pl", kDecoders, 0x03, 0},
    {0xD2000808, "coded.pl", kEncoders, 0x07, 1},
    {0x5200C00C, "crv-ext-dec-picture-order", kDecoders, 0x03, 0},
    {0x5200180B, "default.color", kAll, 0x03, 0},
    {0xC2001809, nullptr, kAll, 0x03, 0},
    {0xD2001809, nullptr, kAll, 0x03, 0},
    {0x52001001, "algo.bitrate-mode", kEncoders, 0x03, 1},
    {0x52008007, "crv-ext-enc-bitrate-mode", kEncoders, 0x03, 0},
    {0xD2001000, "coded.bitrate", kEncoders, 0x03, 8},
    {0x52001003, "algo.complexity", kEncoders, 0x03, 0},
    {0x52001002, "algo.quality", kHevcEnc | kHeicEnc, 0x03, 0},
    {0x4200C00B, "crv-ext-enc-preprocess-rotate", kEncoders, 0x03, 0},
    {0x4200C010, "crv-ext-enc-colorspace-conversion", kEncoders, 0x03, 0},
    {0x52002006, "coding.request-sync-frame", kEncoders, 0x03, 8},
    {0x52002005, "coding.sync-frame-interval", kEncoders, 0x03, 8},
    {0x5200C000, "coded.p-frame-count", kEncoders, 0x32, 0},
    {0x52012004, "coding.gop", kEncoders, 0x03, 9},
    {0x52008009, "crv-ext-enc-error-correction", kAvcEnc | kHevcEnc, 0x03, 0},
    {0x5200800A, "crv-ext-enc-slice", kAvcEnc | kHevcEnc, 0x03, 0},
    {0xC200C00F, "crv-ext-enc-timestamp-source-avtimer", kEncoders, 0x03, 0},
    {0xA0001004, "output.buffers.prepend-header", kEncoders & ~kDolbyEnc, 0x03, 1},
    {0x5200200A, "coding.intra-refresh", kAvcEnc | kHevcEnc, 0x03, 0},
    {0x52012007, "coding.temporal-layering", kEncoders, 0x03, 9},
    {0x4000080E, "input.delay", kAll, 0x03, 0},
    {0x5000080E, "output.delay", kAll, 0x03, 0},
    {0x6000080E, "algo.delay", kEncoders, 0x03, 0},
    {0x5200C015, "crv-ext-enc-deblock-filter", kAvcEnc, 0x03, 1},
    {0x4200081C, "input.buffers.usage", kEncoders, 0x03, 0},
    {0xD2002800, "coded.tile-layout", kHeicEnc, 0x03, 1},
    {0x4200C019, "crv-ext-enc-blurinfo", kEncoders, 0x03, 0},
    {0x4200C01A, "crv-ext-enc-preprocess-mirror", kEncoders, 0x03, 0},
    {0x5200C01B, "crv-ext-enc-base-layer-pid", kEncoders, 0x03, 0},
    {0x4200C01C, "crv-ext-enc-vbvdelay", kEncoders, 0x03, 0},
    {0x82008008, "crv-ext-enc-ltr-count", kEncoders, 0x03, 0},
    {0x4200800E, "crv-ext-enc-ltr", kEncoders, 0x03, 8},
    {0x4200800F, "crv-ext-enc-ltr", kEncoders, 0x03, 8},
    {0x9200C01D, "crv-ext-down-scalar", kEncoders, 0x03, 0},
    {0x8200C01E, "crv-ext-enc-low-latency", kEncoders, 0x03, 0},
    {0xC200800B, "crv-ext-enc-roiinfo", kAvcEnc | kHevcEnc, 0x02, 16},
    {0xC2018010, "crv-ext-enc-roi-mbmap-info", kAvcEnc | kHevcEnc, 0x02, 8},
    {0xD2001814, "coded.hdr-format", kHevcEnc, 0x03, 1},
    {0xD2011811, "output.hdr10-plus-info", kDecoders & ~kAvcDec, 0x03, 8},
    {0xC2011811, "input.hdr10-plus-info", kVp9Dec | kHevcEnc | kHeicEnc, 0x12, 8},
    {0xD2011813, "output.hdr-dynamic-info", kDolbyDec | kDolbyEnc, 0x03, 8},
    {0xC2011813, "input.hdr-dynamic-info", kDolbyEnc, 0x12, 8},
    {0xC200180A, "raw.hdr-static-info", kEncoders, 0x12, 0},
    {0xD200C004, "crv-ext-dec-info-mbi", kPlainDecoders, 0x03, 0},
    {0xD200C007, "crv-ext-enc-info-ltr", kEncoders, 0x03, 0},
    {0xD200401B, "coded.average-qp", kAvcEnc | kHevcEnc, 0x03, 0},
    {0xD200C016, "crv-ext-enc-info-dts", kEncoders, 0x03, 0},
    {0xD201C013, "crv-ext-dec-info-misr", kPlainDecoders, 0x03, 0},
    {0xD200C00D, "crv-ext-dec-info-crop", kPlainDecoders, 0x03, 0},
    {0x9200C025, "crv-ext-enc-entropy-mode", kAvcEnc, 0x03, 0},
    {0xC200C022, "crv-ext-enc-super-frame", kEncoders, 0x12, 0},
    {0xC200C023, "crv-ext-enc-info-metadata-npx", kEncoders & ~kHeicEnc, 0x12, 0},
    {0xC200C018, "crv-ext-enc-info-pkcm_stats", kEncoders, 0x12, 0},
    {0xC2008005, "crv-ext-enc-info-interlace", kAll, 0x03, 0},
    {0xD2008005, "crv-ext-dec-info-interlace", kPlainDecoders, 0x03, 0},
    {0x52011812, "coding.qp", kEncoders, 0x03, 1},
    {0x8200C026, "crv-ext-enc-info-native_recording", kEncoders, 0x03, 0},
    {0x9200800D, "crv-ext-enc-initial-qp", kEncoders, 0x03, 0},
    {0xD200C027, "crv-ext-dec-output-render-frame-rate", kPlainDecoders, 0x03, 0},
    {0xD200C03B, "crv-internal-ext-dec-output-refresh-rate", kPlainDecoders, 0x12, 0},
    {0x82008006, "crv-ext-dec-thumbnail-mode", kDecoders, 0x03, 0},
    {0xD200C008, "crv-ext-dec-frame-rate", kDecoders, 0x03, 0},
    {0xD200C009, "crv-ext-dec-frame-qp", kPlainDecoders, 0x03, 0},
    {0x9200C028, "crv-ext-dec-linear-color-format", kDecoders, 0x03, 1},
    {0x9200C00A, "crv-ext-enc-chroma-qp-offset", kEncoders, 0x03, 1},
    {0x5200C029, "crv-ext-enc-dynamic-frame-rate", kEncoders, 0x03, 8},
    {0x5200800C, "crv-ext-enc-frame-qp", kEncoders & ~kHeicEnc, 0x03, 8},
    {0xD200C02A, "crv-ext-enc-caps-vt-driver-version", kEncoders, 0x4B, 0},
    {0xD200C02B, "crv-ext-enc-caps-ltr", kEncoders, 0x4B, 0},
    {0xD200C02C, "crv-ext-enc-caps-preprocess", kEncoders, 0x4B, 0},
    {0xD200C02D, "crv-ext-enc-caps-preprocess", kEncoders, 0x4B, 0},
    {0x5200C02E, "crv-ext-enc-content-adaptive-mode", kEncoders & ~kHeicEnc, 0x03, 1},
    {0x5200C031, "crv-ext-enc-bitrate-boost-margin", kEncoders, 0x03, 0},
    {0xD200C02F, "crv-ext-enc-caps-temporal-layers", kEncoders, 0x4B, 0},
    {0xD200C030, "crv-ext-dec-caps-vt-driver-version", kPlainDecoders, 0x4B, 0},
    {0x8200C032, "crv-ext-enc-linear-color-format", kEncoders, 0x03, 0},
    {0xA0000801, "api.features", kAll, 0x4B, 0},
    {0x92008004, "crv-ext-dec-forceNonPKCM", kDecoders, 0x02, 0},
    {0x8200C033, "crv-ext-dec-heif-mode", kDecoders, 0x03, 0},
    {0x9200C034, "crv-ext-enc-b-frame-preconditions", kEncoders, 0x03, 0},
    {0x9200C035, "crv-ext-enc-single-non-ref-b-preconditions", kEncoders, 0x03, 0},
    {0x9200C036, "crv-ext-enc-hier-b-preconditions", kEncoders, 0x03, 0},
    {0x9200C037, "crv-ext-dec-timestamp-reorder", kPlainDecoders, 0x03, 0},
    {0x9200C038, "crv-ext-dec-drop-corrupt", kPlainDecoders, 0x03, 0},
    {0x5200C03A, "crv-ext-enc-nal-length-bs", kEncoders, 0x03, 0},
    {0x5200C040, "crv-ext-enc-peak-bitrate", kEncoders, 0x03, 0},
    {0x5200C041, "crv-ext-enc-temporal-layer-bitrate", kEncoders, 0x33, 9},
    {0x9200C043, "crv-ext-enc-intra-refresh-type", kAvcEnc | kHevcEnc, 0x03, 0},
    {0xD2001810, "coded.picture-type", kEncoders, 0x03, 0},
    {0xD200C045, "crv-ext-output-sw-fence-enable", kLowLatency, 0x03, 0},
    {0x60010814, "output.subscribed-indices", kAll, 0x03, 0},
    {0x5200C048, "crv-ext-enc-access-unit-delimiter", kAvcEnc | kHevcEnc, 0x03, 0},
    {0xA000C049, "crv-ext-critical-session-priority", kEncoders & ~kHeicEnc, 0x13, 0},
    {0xA000C04B, "crv-ext-reserve-duration", kEncoders & ~kHeicEnc, 0x13, 32},
    {0x8001C04C, "input.base-media-type", kAll, 0x30, 0},
    {0x9001C04C, "output.base-media-type", kAll, 0x30, 0},
    {0xC200C04D, "coded.base-pl", kDecoders, 0x30, 0},
    {0xD200C04D, "coded.base-pl", kEncoders, 0x30, 0},
    {0xC200C04E, "crv-ext-transcode-info-stats", kAll, 0x03, 0},
    {0x9200C04F, "crv-ext-enc-vui-timing-info", kEncoders, 0x03, 0},
    {0xA000C011, "crv-ext-dec-slice-delivery-mode", kLowLatency, 0x03, 0},
    {0x8200C050, "crv-ext-cpu-affinity-set-mask", kAll, 0x13, 0},
    {0x8200C051, "crv-ext-dec-early-notify", kLowLatency, 0x03, 0},
    {0xC200C052, "crv-ext-dec-early-notify", kLowLatency, 0x13, 0},
    {0x42008011, "crv-ext-dec-end-of-picture", kDecoders, 0x03, 0},
};

void expectOffers(const Identity& identity, uint32_t traits) {
    SCOPED_TRACE(testing::Message() << identity.codedMediaType << " traits " << traits);
    const TestComponent component(identity);
    std::vector<uint32_t> expected;
    for (const Offer& offer : kOffers) {
        if ((offer.offeredBy & traits) == 0) continue;
        SCOPED_TRACE(testing::Message() << std::hex << offer.index);
        expected.push_back(offer.index);
        const host::Parameter* parameter = component.find(offer.index);
        ASSERT_NE(parameter, nullptr);
        if (offer.name != nullptr) {
            EXPECT_EQ(parameter->name(), offer.name);
        }
        EXPECT_EQ(parameter->attributes(), offer.attributes);
        const bool isSecureMode = offer.index == C2SecureModeTuning::kIndex;
        EXPECT_EQ(parameter->hostFlags(), isSecureMode ? identity.variantFlags & kVariantSecure : offer.hostFlags);
        EXPECT_EQ(parameter->structure().coreIndex, offer.index & 0x1FFFF);
    }
    std::vector<uint32_t> offered;
    for (const auto& helper : makeHelpers(identity, openCaps(identity))) offered.push_back(helper->param().index());
    EXPECT_THAT(offered, ElementsAreArray(expected));
}

using DeclarationTest = CapsTest;

TEST_F(DeclarationTest, EveryComponentDefinesExactlyWhatItIsOffered) {
    EXPECT_EQ(kCapsFactories.size(), std::size(kOffers));
    for (const auto& [decoder, trait] : {std::pair(kAvcDecoder, kAvcDec),
                                         {kHevcDecoder, kHevcDec},
                                         {kVp9Decoder, kVp9Dec},
                                         {kAv1Decoder, kAv1Dec},
                                         {kDolbyDecoder, kDolbyDec}}) {
        expectOffers(decoder, trait);
        expectOffers(decoder.with(kVariantLowLatency), trait | kLowLatency);
        expectOffers(decoder.with(kSecureDecoder), trait | kLowLatency);
    }
    for (const auto& [encoder, trait] : {std::pair(kAvcEncoder, kAvcEnc),
                                         {kHevcEncoder, kHevcEnc},
                                         {kHeicEncoder, kHeicEnc},
                                         {kDolbyEncoder, kDolbyEnc}}) {
        expectOffers(encoder, trait);
        expectOffers(encoder.with(kVariantSecure), trait);
    }
}

TEST_F(DeclarationTest, SizesAndColoursAreNamedForTheirSideOfTheCodec) {
    const auto names = [](const Identity& identity) {
        const TestComponent component(identity);
        std::vector<std::string> found;
        for (uint32_t index : {0xC2001800, 0xD2001800, 0xC2001809, 0xD2001809})
            found.emplace_back(component.find(index)->name());
        return found;
    };
    EXPECT_THAT(names(kAvcDecoder), ElementsAre("coded.size", "raw.size", "coded.vui.color", "raw.color"));
    EXPECT_THAT(names(kAvcEncoder), ElementsAre("raw.size", "coded.size", "raw.color", "coded.vui.color"));
}

TEST_F(DeclarationTest, WithoutADriverTheFallbacksAreAdvertised) {
    const struct {
        Identity identity;
        uint32_t index;
        std::vector<uint32_t> defaultValue;
        std::string supported;
    } kCases[] = {
        {kAvcDecoder, 0xC2001800, {1920, 1088}, "8:128..4096/16 12:128..4096/16"},
        {kAvcDecoder, 0x52002003, {4096, 2160}, "8:128..4096/16 12:128..4096/16"},
        {kHevcDecoder, 0xC200081E, {0x654000}, "8:any"},
        {kAvcDecoder, 0x5001081A, {1, 0}, "8:any"},
        {kAvcDecoder, 0x60000824, {0xFFFFFFFF}, "8:-2147483648..0/1"},
        {kAvcDecoder, 0xC2001809, {0, 0, 255, 255}, "8:0..255/1 12:0..255/1 16:0..255/1 20:0..255/1"},
        {kAvcDecoder, 0xD200180A, std::vector<uint32_t>(12),
         "8:0..1/0 12:0..1/0 16:0..1/0 20:0..1/0 24:0..1/0 28:0..1/0 32:0..1/0 36:0..1/0 "
         "40:0..1000/0 44:0..1000/0 48:0..1000/0 52:0..1000/0"},
        {kDolbyDecoder, 0xD2011813, {1}, "8:0..1/1 12:any"},
        {kAvcEncoder, 0x52001001, {3}, "8:{1,0,3,2,7}"},
        {kHeicEncoder, 0x52001001, {7}, "8:{1,0,3,2,7}"},
        {kAvcEncoder, 0x52008007, {0x7FFFFFFF}, "8:{3,0,2147483647}"},
        {kAvcEncoder, 0x4200C00B, {0}, "8:0..270/90"},
        {kAvcEncoder, 0x52012004, {4, 29, 0, 0}, "8:any 12:any"},
        {kAvcEncoder, 0x52012007, {0, 0}, "8:0..6/1 12:0..4/1 16:0..1/0"},
        {kAvcDecoder, 0x4000080E, {0}, "8:{0}"},
        {kAvcEncoder, 0x4000080E, {0}, "8:0..10/1"},
        {kAvcDecoder, 0x5000080E, {0}, "8:0..18/1"},
        {kAvcEncoder, 0x5000080E, {4}, "8:0..4/1"},
        {kAvcEncoder, 0x6000080E, {4}, "8:0..20/1"},
        {kAvcEncoder, 0x9200C00A, {0x7FFFFFFF, 0}, "8:-12..0/1"},
        {kAvcEncoder, 0xC200C00F, {0, 0, 0, 0}, "8:{0,1} 16:0..-1/1"},
        {kHevcEncoder, 0xC2018010, {0, 0}, "8:{32} 16:97..158/1"},
        {kAvcEncoder, 0xC200800B, std::vector<uint32_t>(102),
         "8:any 16:any 144:any 272:any 404:any 408:any 412:{0,4,5} 400:{0,1}"},
        {kAvcEncoder, 0xC200C018, std::vector<uint32_t>(9),
         "8:{0,1,2,3,4,255} 12:{0,1} 16:any 20:any 24:any 28:any 32:any 36:any 40:any"},
        {kHeicEncoder, 0xD2002800, {512, 512, 4, 3, 0}, "8:{512} 12:{512} 20:1..8/1 16:1..8/1 24:{0}"},
        {kAvcEncoder, 0xD2001000, {20'000'000}, "8:0..20000000/1"},
        {kAvcEncoder, 0x52001003, {100}, "8:0..100/1"},
        {kHevcEncoder, 0x52001002, {50}, "8:1..100/1"},
        {kAvcEncoder,
         0xC2001802,
         {0x7FA30C06},
         formatText("8:{%u,%u,%u,%u,%u}", 0x7FA30C06, 0x7FA30C04, 0xC2000000, 0x114, 0x1)},
        // Only the formats that it codes.
        {kHeicEncoder, 0xC2001802, {0x7FA30C04}, formatText("8:{%u,%u}", 0x7FA30C04, 0x114)},
    };
    for (const auto& [identity, index, defaultValue, supported] : kCases) {
        const TestComponent component(identity, nullptr);
        EXPECT_EQ(component.supported(index), supported) << std::hex << index;
        EXPECT_EQ(wordsOf(component.find(index)->defaultValue()), defaultValue) << std::hex << index;
    }
    EXPECT_FALSE(mLog.contains("query"));
}

TEST_F(DeclarationTest, WhatAComponentIsAndWhatItsPortsCarryFollowFromItsKind) {
    const uint32_t thirty = std::bit_cast<uint32_t>(30.f);
    const struct {
        Identity identity;
        uint32_t index;
        std::vector<uint32_t> value;
        std::string supported;
    } kCases[] = {
        // A constant's description advertises no values: the one that it holds is the only one it takes.
        {kAvcDecoder, 0xA0000804, {1}, ""},
        {kAvcEncoder, 0xA0000804, {2}, ""},
        {kAvcDecoder, 0xA0000805, {1}, ""},
        {kHeicEncoder, 0xA0000805, {3}, ""},
        {kAvcEncoder, 0x60000825, {0}, ""},
        {kAvcDecoder.with(kSecureDecoder), 0x60000825, {1}, ""},
        {kAvcDecoder, 0x8200081B, {1}, ""},
        {kAvcDecoder, 0x9200081B, {3}, ""},
        {kAvcEncoder, 0x8200081B, {3}, ""},
        {kAvcEncoder, 0x9200081B, {1}, ""},
        {kAvcEncoder, 0x5001081A, {0, 0}, "8:any"},
        {kAvcDecoder,
         0xD2001802,
         {0},
         formatText("8:{%u,%u,%u,%u,%u}", 0x7FA30C04, 0x7FA30C06, 0xC2000000, 0x7FA30C09, 0x36)},
        {kAvcEncoder, 0xC2001801, {0, 0, 0, 0}, "8:any 12:any 16:any 20:any"},
        {kAvcDecoder, 0xD2002000, {thirty}, "8:1..480/1"},
        {kAvcEncoder, 0x60000823, {thirty}, "8:1..2.14748e+09/1"},
        {kAvcDecoder.with(kVariantLowLatency), 0x60004013, {0}, "8:{0,1}"},
        {kAvcDecoder.with(kSecureDecoder), 0x60004013, {0}, "8:{0,1}"},
        {kAvcDecoder, 0x5200C00C, {0}, "8:{0,1}"},
        {kAvcEncoder, 0x5200180B, {0, 0, 0, 0}, "8:0..255/1 12:0..255/1 16:0..255/1 20:0..255/1"},
    };
    for (const auto& [identity, index, value, supported] : kCases) {
        SCOPED_TRACE(testing::Message() << identity.codedMediaType << ' ' << std::hex << index);
        const TestComponent component(identity);
        EXPECT_EQ(component.words(index), value);
        EXPECT_EQ(component.supported(index), supported);
    }

    const auto mediaTypes = [](const Identity& identity) {
        const TestComponent component(identity);
        return std::vector<std::string>{
            std::string(boundedText(component.current<C2PortMediaTypeSetting::input>().elements())),
            std::string(boundedText(component.current<C2PortMediaTypeSetting::output>().elements()))};
    };
    EXPECT_THAT(mediaTypes(kAvcDecoder), ElementsAre("video/avc", "video/raw"));
    EXPECT_THAT(mediaTypes(kHeicEncoder), ElementsAre("video/raw", "image/vnd.android.heic"));
}

TEST_F(DeclarationTest, TheTargetDescriptionSuppliesDefaults) {
    const ScopedTargetSpec target(R"({
        "features": {"enc_csc_enable": true, "debug_private_dec_picture_order": true, "debug_private_dec_sw_fence": true,
                     "private_api_same_input_buffer_support": true},
        "presets": {"private_ltr_max_count": 2, "private_cpuaffinity_set": 240, "enc_bitrate_savings": 3,
                    "private_enc_hier_p_max_temporal_layer_count": 6, "private_dec_linear_color_format": 2}})");
    const TestComponent encoder(kAvcEncoder);
    const TestComponent decoder(kAvcDecoder.with(kVariantLowLatency));
    for (const host::Parameter* switchedOn :
         {encoder.find(0x4200C010), decoder.find(0x5200C00C), decoder.find(0xD200C045)}) {
        EXPECT_THAT(wordsOf(switchedOn->value()), ElementsAre(1));
        EXPECT_EQ(switchedOn->hostFlags(), 1u);
    }
    EXPECT_THAT(encoder.words(0xA0000801), ElementsAre(0x1000F, 0));
    EXPECT_THAT(encoder.words(0xD200C02B), ElementsAre(2));
    EXPECT_THAT(encoder.words(0x5200C02E), ElementsAre(3));
    EXPECT_THAT(encoder.words(0xD200C02F), ElementsAre(6, 0));
    EXPECT_THAT(decoder.words(0x8200C050), ElementsAre(240));
    EXPECT_THAT(decoder.words(0x9200C028), ElementsAre(2));
    EXPECT_EQ(mLog.count("E VendorCaps: Failed to read platform max temporal layers for"), 1u);
}

/// One helper defined by hand, with the defaults of whatever it depends on.
class Definition {
public:
    Definition(const Identity& identity, uint32_t index) {
        std::unordered_map<uint32_t, std::shared_ptr<KV2ParamCapsHelper>> all;
        for (const auto& helper : makeHelpers(identity, nullptr)) all[helper->param().index()] = helper;
        mHelper = all.at(index);
        for (uint32_t other : mHelper->dependencies()) {
            dependencies[other] = &(mOthers[other] = C2Param::Copy(all.at(other)->param()));
        }
    }

    /// Null if the helper defines nothing.
    std::shared_ptr<C2InterfaceHelper::ParamHelper> define() {
        KV2ParamCapsHelper::Definitions params;
        mHelper->defineParam(&value, dependencies, &params);
        return params.empty() ? nullptr : params.front();
    }

    KV2ParamCapsHelper::Dependencies dependencies;
    std::shared_ptr<C2Param> value;

private:
    std::shared_ptr<KV2ParamCapsHelper> mHelper;
    std::unordered_map<uint32_t, std::shared_ptr<C2Param>> mOthers;
};

TEST_F(DeclarationTest, NothingIsDefinedWithoutTheRightDependencies) {
    Definition gop(kAvcEncoder, 0x52012004);
    const auto pFrames = gop.dependencies.at(0x5200C000);
    gop.dependencies[1] = pFrames;
    EXPECT_EQ(gop.define(), nullptr);
    gop.dependencies = {{0x5200C000, nullptr}};
    EXPECT_EQ(gop.define(), nullptr);
    EXPECT_FALSE(mLog.contains("Missing dependency"));

    gop.dependencies = {{1, pFrames}};
    EXPECT_EQ(gop.define(), nullptr);
    EXPECT_EQ(gop.value, nullptr);
    EXPECT_EQ(mLog.count("Missing dependency"), 1u);
}

TEST_F(DeclarationTest, OnlyDependenciesThatTheSetterReadsAreRegistered) {
    Definition conversion(kAvcEncoder, 0x4200C010);
    EXPECT_EQ(conversion.dependencies.size(), 1u);
    EXPECT_THAT(conversion.define()->dependencies(), ElementsAre());

    Definition blockMap(kAvcEncoder, 0xC2018010);
    EXPECT_EQ(blockMap.dependencies.size(), 5u);
    EXPECT_THAT(blockMap.define()->dependencies(), ElementsAre(0x4200C00Bu, 0x9200C01Du, 0xD200C04Du, 0x52001001u));
}

TEST_F(DeclarationTest, TwoParametersFallBackOnASetterWithoutDependencies) {
    EXPECT_THAT(Definition(kAvcDecoder, 0x4000080E).define()->dependencies(), ElementsAre());
    EXPECT_EQ(mLog.count("Missing dependency"), 1u);

    Definition linear(kAvcDecoder, 0x9200C028);
    EXPECT_THAT(linear.define()->dependencies(), ElementsAre(0xD2001802u, 0x92008004u));
    linear.dependencies.erase(0x92008004);
    EXPECT_THAT(linear.define()->dependencies(), ElementsAre());
}

TEST_F(DeclarationTest, TheAdaptorChecksTheTypeAndReportsChanges) {
    Definition gop(kAvcEncoder, 0x52012004);
    const auto param = gop.define();
    const auto set = [&](uint32_t index, std::vector<uint8_t> payload) {
        bool changed = true;
        const c2_status_t status = param->set(C2Param::Make(index, payload).get(), true, &changed).status();
        return std::pair(status, changed);
    };
    EXPECT_EQ(set(0x52012007, {}), std::pair(C2_CORRUPTED, false));
    EXPECT_EQ(set(0x52012004, {4, 0, 0, 0}), std::pair(C2_CORRUPTED, false));
    // The setter puts the count back to 29.
    EXPECT_EQ(set(0x52012004, {4, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), std::pair(C2_OK, false));
    EXPECT_EQ(set(0x52112004, {}), std::pair(C2_OK, true));
    EXPECT_EQ(param->get(true)->size(), 8u);
    bool changed = true;
    EXPECT_EQ(param->set(nullptr, true, &changed).status(), C2_CORRUPTED);
}

TEST_F(DeclarationTest, AConstantAcceptsOnlyItsOwnValue) {
    TestComponent decoder(kAvcDecoder);
    EXPECT_EQ(decoder.apply<C2ComponentKindSetting>({C2Component::KIND_DECODER}), C2_OK);
    EXPECT_EQ(decoder.apply<C2ComponentKindSetting>({C2Component::KIND_ENCODER}), C2_CORRUPTED);
    EXPECT_THAT(decoder.words(0xA0000804), ElementsAre(1));

    EXPECT_TRUE(Definition(kAvcEncoder, 0xA0000804).define()->fields().empty());
    EXPECT_EQ(Definition(kAvcEncoder, 0xD200C02B).define()->fields().size(), 1u);
}

// Finds its faults under the sanitizers.
TEST_F(DeclarationTest, NoSetterTripsOverExtremeValuesOrLengths) {
    const ScopedTargetSpec target(readFile(SHIPPED_TARGET));
    for (const Identity& identity :
         {kHevcDecoder.with(kSecureDecoder), kDolbyDecoder, kAvcEncoder, kHeicEncoder, kDolbyEncoder}) {
        TestComponent component(identity);
        for (const uint8_t fill : {0x7F, 0xFF, 0x80, 0x00}) {
            for (const auto& parameter : component.parameters()) {
                const size_t length = parameter->defaultValue().payload().size();
                for (const size_t tried : {size_t{0}, size_t{1}, length + 24, length}) {
                    const auto value = C2Param::Make(parameter->index(), std::vector<uint8_t>(tried, fill));
                    const c2_status_t status = component.set(*value).status();
                    if (tried < length && !parameter->index().isFlexible()) {
                        EXPECT_EQ(status, C2_CORRUPTED) << parameter->name();
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace kv2::test
