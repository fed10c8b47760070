// A component made directly, on the scripted device, with a host that records what it hears and pools that can fail.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ConfigureSupport.h"
#include "KV2VendorParams.h"
#include "PixFormat.h"

namespace kv2::test {

using Frames = std::vector<uint64_t>;
using Input = std::shared_ptr<KV2Codec::InputBufferPack>;

inline constexpr uint32_t kIn = V4L2_BUF_TYPE_VIDEO_OUTPUT_MPLANE;
inline constexpr uint32_t kOut = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
inline constexpr uint32_t kInMeta = V4L2_BUF_TYPE_META_OUTPUT;
inline constexpr uint32_t kOutMeta = V4L2_BUF_TYPE_META_CAPTURE;

inline constexpr Codec kVp9Decoder{ComponentKind::Decoder, kMediaTypeVp9};
inline constexpr Codec kAv1Decoder{ComponentKind::Decoder, kMediaTypeAv1};

/// All that the host has been told, each kind in its order.
struct Heard {
    struct Output {
        std::shared_ptr<KV2Buffer> buffer;
        std::vector<std::shared_ptr<C2Param>> updates;

        /// Null when none of the updates is of that type.
        template <class Param>
        const Param* update() const {
            for (const auto& param : updates) {
                if (const Param* typed = Param::From(param.get())) return typed;
            }
            return nullptr;
        }
    };
    using Error = std::pair<int32_t, std::string>;

    std::vector<Output> outputs;  ///< all but the ends of stream
    size_t endsOfStream = 0;
    std::vector<size_t> droppedAtEnds;  ///< how many drops had been heard at each end of stream
    Frames done;
    Frames dropped;
    size_t reconfigRequests = 0;
    std::vector<uint32_t> delays;  ///< those that came as events of their own
    std::vector<Error> errors;

    /// The input of each output.
    Frames frames() const;
};

/// Runs after a pool has made a buffer; any answer but KV2_OK becomes the pool's, without the buffer.
using PoolHook = std::function<KV2Status(KV2Buffer& buffer)>;

class Hosted {
public:
    static constexpr uint32_t kWidth = 256;
    static constexpr uint32_t kHeight = 192;

    /// Initialises the component and configures it for NV12 pictures of the size above, then with `params`.
    explicit Hosted(const Codec& codec, const Params& params = {});
    ~Hosted();

    KV2Codec* operator->() { return mComponent.get(); }
    void configure(const Params& params);
    void start();
    void destroy();

    /// A bitstream buffer or a frame, as the component takes them.
    Input input(uint64_t frameIndex, const Params& infos = {}, const Params& tunings = {});
    static Input frame(uint64_t frameIndex, uint32_t format, uint32_t width, uint32_t height);
    static Input endMarker();

    /// The status, and how many inputs were taken.
    std::pair<KV2Status, uint32_t> offer(const KV2Codec::InputList& inputs);
    void queue(const Input& input);
    /// Queues `count` plain inputs.
    void queueFrames(uint64_t first, uint64_t count);
    /// Drains, and waits for the end of the stream.
    Heard finish();

    /// What was heard by the time `condition` held; the test fails if it never does.
    Heard waitFor(const std::function<bool(const Heard&)>& condition);
    Heard waitForOutputs(size_t count);
    Heard::Error waitForError();
    /// With every event that has been posted so far.
    Heard heard();

    OutputPools& pools() { return *mComponent.*&Members::mOutputPools; }
    Configuration& config() { return *mComponent.*&Members::mConfig; }

    LogCapture log;
    /// If not, the test calls reconfigure itself.
    std::atomic<bool> answersReconfig = true;
    // These are set before the component can call them.
    PoolHook onOutputBuffer;
    PoolHook onMetaBuffer;
    std::function<void()> onPoolRequest;

private:
    class Listener;
    class Provider;

    const bool mIsEncoder;
    emulator::Scope mDevice;
    const std::shared_ptr<EventQueue> mQueue;
    const std::shared_ptr<Listener> mListener;
    std::unique_ptr<KV2V4l2Codec> mComponent;
};

inline constexpr std::pair<KV2Status, uint32_t> kTookOne{KV2_OK, 1};

/// The calls so far that succeeded and named this buffer type.
size_t countCalls(unsigned long request, uint32_t type);
/// The decoder or encoder commands so far.
std::vector<uint32_t> commands(unsigned long request);
bool waitForHeldBuffers(uint32_t type, size_t count);

}  // namespace kv2::test
