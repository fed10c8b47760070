#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "C2Structs.h"
#include "ComponentKind.h"
#include "Plugin.h"
#include "Session.h"

namespace kv2::bench {

/// From this frame on a session counts as being in its steady state.
inline constexpr uint32_t kSteadyFrame = 2000;
inline constexpr C2PictureSizeStruct kFullHd{1920, 1080};

/// An H.264 stream through the null engine.
struct Workload {
    const host::Plugin& plugin;
    ComponentKind kind = ComponentKind::Decoder;
    C2PictureSizeStruct size = kFullHd;
    /// With 1, each input waits for the output of the one before, as in playback: no wake-up serves two frames.
    size_t framesInFlight = host::SessionOptions{}.maxInputsInFlight;
    uint32_t sessions = 1;  ///< side by side, for the benchmarks that compare

    bool decodes() const { return kind == ComponentKind::Decoder; }
    /// The size of a coded frame: 8 Mbit/s at 1080p and 30 frames per second.
    uint32_t packetSize() const;
};

/// A started session with a client that never looks at a payload. It belongs to one thread at a time.
class NullSession {
public:
    struct Options {
        host::Session::Creator create;  ///< in place of the workload's component
        host::Session::Edit configure;
    };

    explicit NullSession(const Workload& workload, const Options& options = {});

    /// Returns when the last of them has come out. Throws unless all did.
    void run(uint64_t frames);
    std::shared_ptr<KV2Buffer> makeInput();
    host::Session* operator->() { return &mSession; }

    /// Sees every input before it is queued, and every output.
    std::function<void(const KV2Buffer&)> onBuffer;

private:
    void take(const host::Output& output) const;

    const Workload mWorkload;
    int64_t mTimestamp = 0;
    host::Session mSession;
};

/// Makes the components of that name.
host::Session::Creator creatorOf(const host::Plugin& plugin, std::string_view name);

}  // namespace kv2::bench
