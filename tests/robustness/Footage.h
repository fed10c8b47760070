// What the sessions are fed with, and how their outputs are judged against it.
#pragma once

#include <string>
#include <vector>

#include "KV2Buffer.h"
#include "TestStreams.h"

namespace kv2::test {

enum class Mode { Decode, DecodeWithFences, Encode, LowLatencyDecode };
/// Those that every fault is tried on.
inline constexpr Mode kModes[] = {Mode::Decode, Mode::DecodeWithFences, Mode::Encode};

const char* nameOf(Mode mode);

/// The width and the height of what is encoded.
inline constexpr uint32_t kEncodedSide = 128;

/// A few short scenes, each of which can follow any other. For a decoder each begins with a key frame, and the second
/// has another size than the first; for an encoder the packets are empty. They are made at the first call, which
/// must come before there are other callers.
const std::vector<Stream>& scenesFor(Mode mode, VideoCodec codec);

std::string componentFor(Mode mode, VideoCodec codec);

void paint(KV2Buffer& frame, const Picture& picture);
bool shows(const KV2Buffer& frame, const Picture& picture);

/// All that an encoder delivers from a start to a stop.
class Recording {
public:
    void add(const KV2Buffer& output, const Picture& source);
    /// What is wrong with it when plain libavcodec plays it; empty if nothing is.
    std::string review(VideoCodec codec) const;

private:
    std::vector<Bytes> mPackets;
    std::vector<const Picture*> mSources;
};

}  // namespace kv2::test
