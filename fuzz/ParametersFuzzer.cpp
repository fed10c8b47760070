// Parameters from a client that cannot be trusted, for every kind of component on the null engine: through the
// setters, straight into configureV2, and as the tunings and infos of inputs.
#include <algorithm>
#include <map>
#include <string>

#include "ByteView.h"
#include "Emulator.h"
#include "FuzzInput.h"
#include "KV2V4l2CodecPlugin.h"
#include "KV2V4l2Decoder.h"
#include "KV2V4l2Encoder.h"
#include "KV2VendorParams.h"
#include "MediaTypes.h"
#include "Plugin.h"
#include "Session.h"
#include "TargetSpec.h"

namespace kv2::fuzz {
namespace {

using host::Failure;
using host::ParameterInterface;

/// The switches that the shipped description leaves off.
constexpr std::string_view kOtherTarget = R"({
    "features": {"debug_private_dec_picture_order": true, "debug_private_dec_sw_fence": true,
                 "enc_csc_custom_matrix": true, "enc_csc_enable": true, "hw_protected_carveout": true,
                 "platform_disable_gpu": true, "platform_disable_pkcm": true, "private_enc_all_intra_enable": true,
                 "private_enc_b2x_rotation": true, "private_enc_npx_enable": true},
    "dolbyVision": {"5": {"mainTier": 9, "highTier": 9}, "8": {"mainTier": 9, "highTier": 9},
                    "9": {"mainTier": 5, "highTier": 5}}
})";

/// What all runs share.
struct Catalogue {
    std::vector<std::shared_ptr<const TargetSpec>> targets;
    std::vector<KV2CodecEntry> components;
    /// One of every parameter that any component knows.
    ParamVector parameters;
};

host::Session::Creator creatorOf(const KV2CodecEntry& entry) {
    return [&entry](const std::shared_ptr<EventHandler>& listener) -> std::unique_ptr<KV2Codec> {
        const auto& [name, kind, input, output, shortName, variant, options] = entry;
        if (kind == ComponentKind::Decoder) {
            return std::make_unique<KV2V4l2Decoder>(name, 0, shortName, input, variant, listener);
        }
        return std::make_unique<KV2V4l2Encoder>(name, 0, shortName, output, variant, listener);
    };
}

std::vector<KV2CodecEntry> allComponents() {
    const std::string raw(kMediaTypeRaw);
    const std::string dolbyVision(kMediaTypeDolbyVision);
    std::vector<KV2CodecEntry> entries = GetKV2V4L2CodecEntries();
    entries.push_back({"dv.decoder", ComponentKind::Decoder, dolbyVision, raw, "dvD"});
    entries.push_back({"dv.encoder", ComponentKind::Encoder, raw, dolbyVision, "dvE"});
    return entries;
}

/// The component acts on these, though no helper offers them.
ParamVector unofferedParameters() {
    ParamVector params;
    params.push_back(C2VideoSaliencyROIEnableSetting::input::Make());
    params.push_back(C2VideoNPXStatsEnableSetting::input::Make());
    params.push_back(C2VideoDpbTagListInfo::output::Make());
    params.push_back(C2VideoMaxNumReorderFramesInfo::output::Make());
    params.push_back(C2VideoHDRHistInfo::output::Make());
    params.push_back(C2VideoExtradataTSInfo::output::Make());
    return params;
}

Catalogue makeCatalogue() {
    Catalogue catalogue{.components = allComponents(), .parameters = unofferedParameters()};
    std::map<uint32_t, std::unique_ptr<C2Param>> defaults;
    for (const std::string_view json : {host::shippedTargetDescription(), kOtherTarget}) {
        std::string error;
        TargetSpec::Install(catalogue.targets.emplace_back(TargetSpec::Parse(json, error)));
        require(error.empty(), error.c_str());
        for (const KV2CodecEntry& entry : catalogue.components) {
            host::Session(creatorOf(entry), {}).inspect([&defaults](const ParameterInterface& interface) {
                for (const auto& parameter : interface.parameters()) {
                    defaults[parameter->index()] = C2Param::Copy(parameter->value());
                }
            });
        }
    }
    for (auto& [index, value] : defaults) catalogue.parameters.push_back(std::move(value));
    return catalogue;
}

/// One session, driven by one input.
class Run {
public:
    Run(const Catalogue& catalogue, const KV2CodecEntry& entry, FuzzInput& in)
        : mCatalogue(catalogue),
          mIsEncoder(entry.kind == ComponentKind::Encoder),
          mIn(in),
          mSession(creatorOf(entry), {}) {}

    /// Making a component costs far more than configuring it, so each gets all that the input has.
    void play() {
        do {
            configure(12);
            configureUnchecked();
            // A start that is refused for one setting has still sent the others.
            if (attempt([this] { mSession.start(); }) || attempt([this] { mSession.start(); })) stream();
        } while (!mIn.exhausted());
    }

private:
    /// The component may refuse anything and report any error, but it may neither hang nor lose track of an input.
    template <class Action>
    static bool attempt(const Action& action) try {
        action();
        return true;
    } catch (const Failure& failure) {
        require(failure.kind() != Failure::Kind::Stalled && failure.kind() != Failure::Kind::Broken, failure.what());
        return false;
    }

    void stream() {
        for (uint32_t left = mIn.upTo(48); left > 0; --left) {
            switch (mIn.upTo(2)) {
                case 0: configure(4); break;
                case 1: configureUnchecked(); break;
                default: attempt([this] { queueInput(); });
            }
        }
        attempt([this] { mSession.drain(); });
        attempt([this] { mSession.stop(); });
    }

    void configure(uint32_t most) {
        attempt([&] { mSession.configure([&](ParameterInterface& interface) { setSome(interface, most); }); });
    }

    void setSome(ParameterInterface& interface, uint32_t most) {
        for (uint32_t left = mIn.upTo(most); left > 0; --left) {
            const host::Parameter& parameter = *mIn.pick(interface.parameters());
            interface.set(*(mIn.oneIn(2) ? supportedValueOf(parameter) : mIn.mutate(parameter.value())));
        }
    }

    /// Many setters act only on what they advertise, such as a profile's number.
    std::unique_ptr<C2Param> supportedValueOf(const host::Parameter& parameter) {
        std::unique_ptr<C2Param> value = C2Param::Copy(parameter.value());
        for (const auto& [field, supported] : parameter.supportedValues()) {
            const auto* values = std::get_if<C2SupportedValueSet>(&supported);
            const bool isListed = values != nullptr && !values->empty();
            const int64_t* number = isListed ? std::get_if<int64_t>(&mIn.pick(*values).number) : nullptr;
            const uint32_t word = number != nullptr ? static_cast<uint32_t>(*number) : mIn.word();
            MutableByteView(value->payload()).write(field.offset - C2Param::kHeaderSize, word);
        }
        return value;
    }

    /// What no setter has seen: any component's parameters, also for the other port, infos, and nulls.
    ParamVector uncheckedParams() {
        constexpr auto kOtherPort = static_cast<uint32_t>(C2Param::Direction::Output);
        ParamVector params(mIn.upTo(4));
        for (auto& param : params) {
            if (mIn.oneIn(32)) continue;
            param = mIn.oneIn(8) ? mIn.info() : mIn.mutate(*mIn.pick(mCatalogue.parameters));
            if (mIn.oneIn(16)) param = C2Param::Make(param->index() ^ kOtherPort, param->payload());
        }
        return params;
    }

    void configureUnchecked() {
        std::vector<uint32_t> failures;
        mSession.component().configureV2(uncheckedParams(), &failures);
    }

    void queueInput() {
        constexpr uint8_t kBitstream[] = {1, 2, 3, 4};
        constexpr int64_t kFrameTime = 33333;
        mTimestamp += kFrameTime;
        const auto input = mIsEncoder ? mSession.makeFrame(mTimestamp) : mSession.makeBitstream(kBitstream, mTimestamp);
        for (uint32_t left = mIn.upTo(3); left > 0; --left) input->addInfo(mIn.info());
        if (mIn.oneIn(2)) {
            mSession.queue(input, [this](ParameterInterface& interface) { setSome(interface, 4); });
        } else {
            mSession.queue(input, {}, uncheckedParams());
        }
    }

    const Catalogue& mCatalogue;
    const bool mIsEncoder;
    FuzzInput& mIn;
    host::Session mSession;
    int64_t mTimestamp = 0;
};

void run(FuzzInput& in) {
    static const Catalogue kCatalogue = makeCatalogue();
    emulator::selectEngine(emulator::EngineKind::Null);
    TargetSpec::Install(in.pick(kCatalogue.targets));

    // Encoders have most of the parameters, and few of the entries.
    const ComponentKind kind = in.oneIn(3) ? ComponentKind::Decoder : ComponentKind::Encoder;
    std::vector<KV2CodecEntry> entries = kCatalogue.components;
    std::erase_if(entries, [kind](const KV2CodecEntry& entry) { return entry.kind != kind; });
    Run(kCatalogue, in.pick(entries), in).play();
    require(emulator::openSessions() == 0, "the device was left open");
}

}  // namespace
}  // namespace kv2::fuzz

// A second stack for each of a session's threads would cost a third of the run.
extern "C" const char* __asan_default_options() {
    return "detect_stack_use_after_return=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kv2::fuzz::FuzzInput in(data, size);
    kv2::fuzz::run(in);
    return 0;
}
