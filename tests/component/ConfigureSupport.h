// Parameters spelled out as words, and a component to give them to.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Emulator.h"
#include "KV2Utils.h"
#include "KV2V4l2Codec.h"
#include "MediaTypes.h"
#include "TestSupport.h"

namespace kv2::test {

using Words = std::vector<uint32_t>;
using Keys = std::vector<uint32_t>;
using Controls = std::vector<emulator::Control>;

template <class Value>
constexpr uint32_t word(Value value) {
    return std::bit_cast<uint32_t>(value);
}

/// A parameter as it lies in memory, so that a wrong index or field in a declaration shows.
struct Param {
    uint32_t index;
    Words words;

    std::unique_ptr<C2Param> make() const;
};
using Params = std::vector<Param>;

ParamVector makeAll(const Params& params);

/// What one call of configureV2 came to.
struct Outcome {
    Controls controls;
    Keys failures;
    KV2Status status = KV2_OK;

    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Param& param);
std::ostream& operator<<(std::ostream& out, const Outcome& outcome);

struct Codec {
    ComponentKind kind;
    std::string_view mediaType;
    uint32_t variant = 0;
};

inline constexpr Codec kAvcDecoder{ComponentKind::Decoder, kMediaTypeAvc};
inline constexpr Codec kHevcDecoder{ComponentKind::Decoder, kMediaTypeHevc};
inline constexpr Codec kDolbyDecoder{ComponentKind::Decoder, kMediaTypeDolbyVision};
inline constexpr Codec kAvcEncoder{ComponentKind::Encoder, kMediaTypeAvc};
inline constexpr Codec kHevcEncoder{ComponentKind::Encoder, kMediaTypeHevc};
inline constexpr Codec kHeicEncoder{ComponentKind::Encoder, kMediaTypeHeic};
inline constexpr Codec kDolbyEncoder{ComponentKind::Encoder, kMediaTypeDolbyVision};

constexpr Codec secure(Codec codec) {
    return {codec.kind, codec.mediaType, kVariantSecure};
}

/// Its instance is named "codec_1".
std::unique_ptr<KV2V4l2Codec> makeComponent(const Codec& codec, const std::shared_ptr<EventHandler>& listener);

/// Names the members that a component keeps for its subclasses.
struct Members : KV2V4l2Codec {
    using KV2V4l2Codec::mConfig;
    using KV2V4l2Codec::mCurrentInfos;
    using KV2V4l2Codec::mDriver;
    using KV2V4l2Codec::mOutputPools;
};

/// A component on a fresh device, cheap enough for each row of a table to have its own.
class Configured {
public:
    enum Stage { kWithoutInit, kInitialised };

    explicit Configured(const Codec& codec, Stage stage = kInitialised);
    ~Configured();

    KV2Codec* operator->() { return mComponent.get(); }
    KV2Status init();
    /// Clears the device's records first.
    Outcome configure(const Params& params);

    /// For an encoder.
    void startEncoding();
    /// Queues a frame and waits for its output.
    void encode(uint64_t frameIndex, const Params& tunings = {});

    // What configuration hands over to the rest of the component.
    Configuration& config();
    ConfigurationState state() { return config().snapshot(); }
    OutputPools& pools();
    PendingUpdates& pendingUpdates();
    KV2V4l2Driver& driver();

    LogCapture log;

private:
    class Listener;

    emulator::Scope mDevice;
    const std::shared_ptr<EventQueue> mQueue;
    const std::shared_ptr<Listener> mListener;
    KV2GraphicBufferPool mFrames;
    std::unique_ptr<KV2V4l2Codec> mComponent;
};

}  // namespace kv2::test
