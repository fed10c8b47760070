#include "KV2V4l2CodecPlugin.h"

#include <string_view>

#include "Exceptions.h"
#include "KV2V4l2Decoder.h"
#include "KV2V4l2Encoder.h"
#include "MediaTypes.h"
#include "TargetSpec.h"

namespace kv2 {
namespace {

constexpr Logger kLog{"KV2V4l2CodecPlugin"};

/// Only the host knows what these mean.
constexpr std::array<uint32_t, 10> kHostOptions{0, 0, 0, 0, 0, 1, 1, 0, 1, 0};

KV2CodecEntry decoder(const char* name, std::string_view mediaType, const char* shortName, uint32_t flags = 0) {
    const std::string coded(mediaType);
    return {name, ComponentKind::Decoder, coded, std::string(kMediaTypeRaw), shortName, flags, kHostOptions};
}

KV2CodecEntry encoder(const char* name, std::string_view mediaType, const char* shortName, uint32_t flags = 0) {
    const std::string coded(mediaType);
    return {name, ComponentKind::Encoder, std::string(kMediaTypeRaw), coded, shortName, flags, kHostOptions};
}

template <class Codec>
class Factory final : public KV2CodecFactory {
public:
    Factory(const char* namePrefix, const KV2CodecEntry& entry, const std::string& codedMediaType)
        : mNamePrefix(namePrefix),
          mComponentName(entry.name),
          mShortName(entry.shortName),
          mCodedMediaType(codedMediaType),
          mVariantFlags(entry.variantFlags) {}

    KV2Status createCodec(uint32_t id, int32_t, uint32_t, const std::shared_ptr<EventHandler>& listener,
                          std::unique_ptr<KV2Codec>* codec) override try {
        if (codec == nullptr) return KV2_BAD_ARG;
        const std::string instanceName = mShortName + "_" + std::to_string(id);
        *codec = std::make_unique<Codec>(mComponentName, id, instanceName, mCodedMediaType, mVariantFlags, listener);
        return KV2_OK;
    } catch (...) {
        statusOfException(kLog);
        return KV2_NO_MEMORY;
    }

    std::string name() const override {
        try {
            return mNamePrefix + mComponentName;
        } catch (...) {
            statusOfException(kLog);
            return {};
        }
    }

private:
    const char* const mNamePrefix;
    const std::string mComponentName;
    const std::string mShortName;
    const std::string mCodedMediaType;
    const uint32_t mVariantFlags;
};

using KV2V4l2DecoderFactory = Factory<KV2V4l2Decoder>;
using KV2V4l2EncoderFactory = Factory<KV2V4l2Encoder>;

std::unique_ptr<KV2CodecFactory> makeFactory(const KV2CodecEntry& entry) {
    if (entry.kind == ComponentKind::Decoder) {
        return std::make_unique<KV2V4l2DecoderFactory>("KV2V4l2DecoderFactory_", entry, entry.inputMediaType);
    }
    return std::make_unique<KV2V4l2EncoderFactory>("KV2V4l2EncoderFactory_", entry, entry.outputMediaType);
}

bool isOnTarget(const TargetSpec* target, const std::string& name) {
    return target == nullptr || target->getSupportedCodecs().empty() || target->getSupportedCodecs().contains(name);
}

}  // namespace

const std::vector<KV2CodecEntry>& GetKV2V4L2CodecEntries() {
    constexpr uint32_t kSecureDecoder = kVariantSecure | kVariantLowLatency;
    static const std::vector<KV2CodecEntry> sKV2V4L2CodecEntries{
        decoder("c2.crv.avc.decoder", kMediaTypeAvc, "avcD"),
        decoder("c2.crv.avc.decoder.low_latency", kMediaTypeAvc, "avcDLowLat", kVariantLowLatency),
        decoder("c2.crv.avc.decoder.secure", kMediaTypeAvc, "avcDSec", kSecureDecoder),
        decoder("c2.crv.hevc.decoder", kMediaTypeHevc, "hevcD"),
        decoder("c2.crv.hevc.decoder.low_latency", kMediaTypeHevc, "hevcDLowLat", kVariantLowLatency),
        decoder("c2.crv.hevc.decoder.secure", kMediaTypeHevc, "hevcDSec", kSecureDecoder),
        decoder("c2.crv.vp9.decoder", kMediaTypeVp9, "vp9D"),
        decoder("c2.crv.vp9.decoder.low_latency", kMediaTypeVp9, "vp9DLowLat", kVariantLowLatency),
        decoder("c2.crv.vp9.decoder.secure", kMediaTypeVp9, "vp9DSec", kSecureDecoder),
        decoder("c2.crv.av1.decoder", kMediaTypeAv1, "av1D"),
        decoder("c2.crv.av1.decoder.low_latency", kMediaTypeAv1, "av1DLowLat", kVariantLowLatency),
        decoder("c2.crv.av1.decoder.secure", kMediaTypeAv1, "av1DSec", kSecureDecoder),
        encoder("c2.crv.avc.encoder", kMediaTypeAvc, "avcE"),
        encoder("c2.crv.avc.encoder.secure", kMediaTypeAvc, "avcESec", kVariantSecure),
        encoder("c2.crv.hevc.encoder", kMediaTypeHevc, "hevcE"),
        encoder("c2.crv.hevc.encoder.secure", kMediaTypeHevc, "hevcESec", kVariantSecure),
        encoder("c2.crv.hevc.encoder.cq", kMediaTypeHevc, "hevcCQE"),
        encoder("c2.crv.heic.encoder", kMediaTypeHeic, "heicE"),
    };
    return sKV2V4L2CodecEntries;
}

std::vector<KV2CodecPlugin::SupportedCodec> KV2V4l2CodecPlugin::getSupportedCodecs() try {
    KV2_LOGI(kLog, "getSupportedCodecs");
    const std::shared_ptr<const TargetSpec> target = TargetSpec::Get();
    std::vector<SupportedCodec> codecs;
    for (const KV2CodecEntry& entry : GetKV2V4L2CodecEntries()) {
        if (isOnTarget(target.get(), entry.name)) {
            codecs.emplace_back(entry.name, entry, makeFactory(entry));
        } else {
            KV2_LOGW(kLog, "Skipping V4L2 Codec %s as it is not listed in json", entry.name.c_str());
        }
    }
    return codecs;
} catch (...) {
    statusOfException(kLog);
    return {};
}

}  // namespace kv2

kv2::KV2CodecPlugin* KV2Codec_GetPlugin() try {
    return std::make_unique<kv2::KV2V4l2CodecPlugin>().release();
} catch (...) {
    return nullptr;
}
