// The library as a host sees it.
#include <dlfcn.h>

#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Emulator.h"
#include "KV2CodecPlugin.h"
#include "KV2ParamCapsHelper.h"
#include "KV2Utils.h"
#include "TestSupport.h"

namespace kv2::test {
namespace {

class Library {
public:
    Library() { EXPECT_NE(mHandle, nullptr) << dlerror(); }

    std::unique_ptr<KV2CodecPlugin> plugin() const {
        const auto get = reinterpret_cast<decltype(&KV2Codec_GetPlugin)>(dlsym(mHandle.get(), "KV2Codec_GetPlugin"));
        return std::unique_ptr<KV2CodecPlugin>(get());
    }

private:
    const std::unique_ptr<void, int (*)(void*)> mHandle{dlopen(KV2_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL), dlclose};
};

TEST(Plugin, OffersEighteenCodecs) {
    const Library library;
    EXPECT_EQ(library.plugin()->name(), "kv2_v4l2");
    std::string list;
    for (const auto& [name, entry, factory] : library.plugin()->getSupportedCodecs()) {
        list += formatText("%s %s>%s %s %u\n", entry.name.c_str(), entry.inputMediaType.c_str(),
                           entry.outputMediaType.c_str(), entry.shortName.c_str(), entry.variantFlags);
        const bool decodes = entry.outputMediaType == "video/raw";
        EXPECT_EQ(entry.kind, decodes ? ComponentKind::Decoder : ComponentKind::Encoder);
        EXPECT_EQ(factory->name(), (decodes ? "KV2V4l2DecoderFactory_" : "KV2V4l2EncoderFactory_") + name);
        EXPECT_THAT(entry.hostOptions, testing::ElementsAre(0, 0, 0, 0, 0, 1, 1, 0, 1, 0));
    }
    EXPECT_EQ(list, R"(c2.crv.avc.decoder video/avc>video/raw avcD 0
c2.crv.avc.decoder.low_latency video/avc>video/raw avcDLowLat 8
c2.crv.avc.decoder.secure video/avc>video/raw avcDSec 9
c2.crv.hevc.decoder video/hevc>video/raw hevcD 0
c2.crv.hevc.decoder.low_latency video/hevc>video/raw hevcDLowLat 8
c2.crv.hevc.decoder.secure video/hevc>video/raw hevcDSec 9
c2.crv.vp9.decoder video/x-vnd.on2.vp9>video/raw vp9D 0
c2.crv.vp9.decoder.low_latency video/x-vnd.on2.vp9>video/raw vp9DLowLat 8
c2.crv.vp9.decoder.secure video/x-vnd.on2.vp9>video/raw vp9DSec 9
c2.crv.av1.decoder video/av01>video/raw av1D 0
c2.crv.av1.decoder.low_latency video/av01>video/raw av1DLowLat 8
c2.crv.av1.decoder.secure video/av01>video/raw av1DSec 9
c2.crv.avc.encoder video/raw>video/avc avcE 0
c2.crv.avc.encoder.secure video/raw>video/avc avcESec 1
c2.crv.hevc.encoder video/raw>video/hevc hevcE 0
c2.crv.hevc.encoder.secure video/raw>video/hevc hevcESec 1
c2.crv.hevc.encoder.cq video/raw>video/hevc hevcCQE 0
c2.crv.heic.encoder video/raw>image/vnd.android.heic heicE 0
)");
}

TEST(Plugin, OffersOnlyWhatTheTargetLists) {
    const ScopedTargetSpec target(R"({"codecs": ["c2.crv.hevc.decoder", "c2.other"]})");
    const LogCapture log;
    const Library library;
    const auto codecs = library.plugin()->getSupportedCodecs();
    ASSERT_EQ(codecs.size(), 1);
    EXPECT_EQ(std::get<std::string>(codecs[0]), "c2.crv.hevc.decoder");
    EXPECT_EQ(log.count("as it is not listed in json"), 17);
}

TEST(Plugin, EveryCodecOpensAndDeclaresItsParametersAndTheLibraryUnloads) {
    const emulator::Scope device;
    const LogCapture log;
    for (int load = 0; load < 2; ++load) {
        ASSERT_EQ(dlopen(KV2_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
        const Library library;
        for (const auto& [name, entry, factory] : library.plugin()->getSupportedCodecs()) {
            SCOPED_TRACE(name);
            std::unique_ptr<KV2Codec> codec;
            EXPECT_EQ(factory->createCodec(3, 0, 0, nullptr, nullptr), KV2_BAD_ARG);
            ASSERT_EQ(factory->createCodec(3, 0, 0, nullptr, &codec), KV2_OK);
            ASSERT_EQ(codec->init(std::make_unique<KV2Codec::BufferPoolProvider>()), KV2_OK);

            KV2Codec::CapsHelperMap helpers;
            EXPECT_EQ(codec->getCapsHelpers(nullptr), KV2_BAD_ARG);
            EXPECT_EQ(codec->getCapsHelpers(&helpers), KV2_OK);
            EXPECT_STREQ(helpers.at(0xA0000804)->paramName(), "component.kind");
            EXPECT_EQ(helpers.contains(0xD2001000), entry.kind == ComponentKind::Encoder) << "the bitrate";
            // Helpers already in the map stay there: the first to declare an index keeps it.
            KV2Codec::CapsHelperMap again = helpers;
            EXPECT_EQ(codec->getCapsHelpers(&again), KV2_OK);
            EXPECT_EQ(again.at(0xA0000804), helpers.at(0xA0000804));
            EXPECT_EQ(again.size(), helpers.size());
            EXPECT_EQ(codec->start(), KV2_OK);
            codec.reset();
            EXPECT_TRUE(log.contains("[" + entry.shortName + "_3] Closed device driver"));
        }
    }
}

TEST(Plugin, ExportsItsEntryAndTheFieldListsOnly) {
    const std::unique_ptr<FILE, int (*)(FILE*)> symbols(
        popen(KV2_NM " --dynamic --defined-only --demangle --format=just-symbols '" KV2_PLUGIN_PATH "'", "r"), pclose);
    ASSERT_NE(symbols, nullptr);
    size_t fieldLists = 0;
    std::vector<std::string> others;
    for (std::array<char, 512> line{}; fgets(line.data(), line.size(), symbols.get()) != nullptr;) {
        if (std::string_view(line.data()).ends_with("Struct::FieldList()\n")) {
            ++fieldLists;
        } else {
            others.emplace_back(line.data());
        }
    }
    EXPECT_EQ(fieldLists, 52);
    EXPECT_THAT(others, testing::ElementsAre("KV2Codec_GetPlugin\n"));
}

}  // namespace
}  // namespace kv2::test
