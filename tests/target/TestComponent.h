// As much of a component as its capabilities need: an identity, and a driver on the emulated device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "C2Config.h"
#include "Emulator.h"
#include "KV2V4l2Caps.h"
#include "KV2VendorParams.h"
#include "ParameterInterface.h"
#include "TestSupport.h"

namespace kv2::test {

struct Identity {
    ComponentKind kind;
    const char* codedMediaType;
    uint32_t variantFlags = 0;

    Identity with(uint32_t flags) const { return {kind, codedMediaType, flags}; }
};

inline constexpr Identity kAvcDecoder{ComponentKind::Decoder, "video/avc"};
inline constexpr Identity kHevcDecoder{ComponentKind::Decoder, "video/hevc"};
inline constexpr Identity kVp9Decoder{ComponentKind::Decoder, "video/x-vnd.on2.vp9"};
inline constexpr Identity kAv1Decoder{ComponentKind::Decoder, "video/av01"};
inline constexpr Identity kDolbyDecoder{ComponentKind::Decoder, "video/dolby-vision"};
inline constexpr Identity kAvcEncoder{ComponentKind::Encoder, "video/avc"};
inline constexpr Identity kHevcEncoder{ComponentKind::Encoder, "video/hevc"};
inline constexpr Identity kHeicEncoder{ComponentKind::Encoder, "image/vnd.android.heic"};
inline constexpr Identity kDolbyEncoder{ComponentKind::Encoder, "video/dolby-vision"};

inline constexpr uint32_t kSecureDecoder = kVariantSecure | kVariantLowLatency;

/// On a session of its own.
std::shared_ptr<KV2V4l2Caps> openCaps(const Identity& identity);

/// The supported helpers, in the order of the factory list. `caps` may be null.
std::vector<std::shared_ptr<KV2ParamCapsHelper>> makeHelpers(const Identity& identity,
                                                             const std::shared_ptr<KV2V4l2Caps>& caps);

class TestComponent : public host::ParameterInterface {
public:
    explicit TestComponent(const Identity& identity) : TestComponent(identity, openCaps(identity)) {}
    TestComponent(const Identity& identity, const std::shared_ptr<KV2V4l2Caps>& caps);

    template <class Param>
    c2_status_t apply(const typename Param::Struct& fields) {
        return set(Param(fields)).status();
    }

    template <class Param>
    c2_status_t applyElements(const std::vector<typename Param::Element>& elements,
                              const typename Param::Struct& fields = {}) {
        return set(*Param::MakeFrom(elements, fields)).status();
    }

    template <class Param>
    const Param& current() const {
        return *Param::From(&parameter(Param::kIndex).value());
    }

    /// The current value's bytes after the header.
    std::vector<uint32_t> words(uint32_t index) const;
    /// For instance "8:0..270/90 12:{0,1} 16:any", each entry led by its offset.
    std::string supported(uint32_t index) const;

private:
    /// Throws if there is none.
    const host::Parameter& parameter(uint32_t index) const;
};

std::vector<uint32_t> wordsOf(const C2Param& param);

class CapsTest : public testing::Test {
protected:
    emulator::Scope mDevice;
    LogCapture mLog;
};

}  // namespace kv2::test
