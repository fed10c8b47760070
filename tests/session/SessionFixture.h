#pragma once

#include <initializer_list>
#include <map>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Emulator.h"
#include "Plugin.h"
#include "Session.h"
#include "TestStreams.h"
#include "TestSupport.h"

namespace kv2::test {

inline constexpr int64_t kFrameTime = 40'000;

using Settings = std::initializer_list<std::string_view>;

/// A copy of one output, whose buffer has gone back to its pool.
struct Received {
    uint64_t index = 0;
    int64_t timestamp = 0;
    uint64_t flags = 0;
    bool hasFences = false;
    std::map<uint32_t, Bytes> infos;
    Picture picture;  ///< of a decoder
    Bytes bitstream;  ///< of an encoder, behind the header if that came with it
};

/// A session that keeps what it is given.
class Client {
public:
    Client(const host::Plugin& plugin, std::string_view component, host::SessionOptions options = {});
    /// For a component that no codec entry offers.
    explicit Client(const host::Session::Creator& create, host::SessionOptions options = {});

    host::Session* operator->() { return &mSession; }

    void set(Settings settings);
    /// The packets from `first` up to `end`, stamped with their display order.
    void feed(const Stream& stream, size_t first = 0, size_t end = SIZE_MAX);

    /// Sets an encoder up for the synthetic clip.
    void describeClip(uint32_t width, uint32_t height, uint32_t bitDepth = 8);
    Picture clipFrame(uint32_t number) const;
    /// The next frame of the clip, with `tunings` and `infos`.
    void feedFrame(Settings tunings = {}, const std::vector<std::shared_ptr<C2Info>>& infos = {});
    void feedFrames(uint32_t count);
    /// The next `count` frames of the clip in one buffer, one behind the other.
    void feedSuperFrame(uint32_t count);

    std::vector<Picture> pictures() const;
    std::vector<Bytes> bitstream() const;

    std::vector<Received> outputs;

private:
    host::SessionOptions withSink(host::SessionOptions options);

    Picture mClip;
    uint32_t mNextFrame = 0;
    host::Session mSession;
};

/// The shipped target and the plug-in, on a device that really codes.
class SessionTest : public testing::Test {
protected:
    LogCapture mLog;
    emulator::Scope mDevice{emulator::EngineKind::Codec};
    ScopedTargetSpec mTarget{host::shippedTargetDescription()};
    host::Plugin mPlugin;
};

/// The kind of Failure that `action` throws, if any.
std::optional<host::Failure::Kind> failureOf(const std::function<void()>& action);

}  // namespace kv2::test
