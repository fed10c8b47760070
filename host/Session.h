#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "Failure.h"
#include "KV2Codec.h"
#include "KV2CodecPlugin.h"
#include "Mutex.h"
#include "ParameterInterface.h"

namespace kv2::host {

class CallWatchdog;
class SessionListener;
enum class Goal;

/// Its buffer stays out of the component's pool for as long as it is kept.
using Output = KV2Codec::OutputBufferPack;

inline constexpr std::chrono::seconds kStallTimeout{10};

struct SessionOptions {
    /// Gets each output that has something to show, in the component's order and once its fences are signalled. It
    /// runs inside the streaming calls, on their thread, and what it throws leaves through them.
    std::function<void(Output)> onOutput;
    /// At least 1, and at most the 64 that a component can hold.
    size_t maxInputsInFlight = 8;
    std::chrono::milliseconds stallTimeout = kStallTimeout;
    /// Null for the framework's own pools.
    std::unique_ptr<KV2Codec::BufferPoolProvider> poolProvider;
    /// Is told of every call into the component. It must outlive the session.
    CallWatchdog* callWatchdog = nullptr;
};

/// Since the session was made.
struct SessionCounts {
    uint64_t inputs = 0;   ///< taken by the component, codec configuration included
    uint64_t outputs = 0;  ///< handed to onOutput
    uint64_t dropped = 0;  ///< pictures that ended with nothing to show
    uint64_t flushed = 0;  ///< pictures that a flush or stop overtook before their output arrived
    uint64_t reconfigurations = 0;
    uint64_t endsOfStream = 0;
    uint32_t outputDelay = 0;  ///< as the component last announced it
};

/// One component with all that it needs of a host: a listener on a queue of its own, a parameter interface, input
/// buffers, and an account of every input.
///
///     Session session(*plugin.codec("c2.crv.avc.decoder").factory, {.onOutput = show});
///     session.start();
///     for (const auto& packet : packets) session.queue(session.makeBitstream(packet));
///     session.drain();
///
/// Any thread may make any call. The streaming calls (queue, awaitOutputs, finishDrain, drain) take turns, and a flush
/// or stop from another thread ends their wait. Every call throws Failure. An error that the component posts is thrown
/// by all streaming calls until the next start, after the outputs that preceded it; a wait in which the component does
/// nothing for `stallTimeout` throws too.
class Session {
public:
    using Creator = std::function<std::unique_ptr<KV2Codec>(const std::shared_ptr<EventHandler>& listener)>;
    /// Sets parameters, typically with applySetting. It runs under a lock and must not call the session.
    using Edit = std::function<void(ParameterInterface&)>;

    enum class DrainBy { Call, Marker };

    /// Makes and initialises the component.
    Session(KV2CodecFactory& factory, SessionOptions options);
    Session(const Creator& create, SessionOptions options);
    /// Releases the component, if that is still to do.
    ~Session();

    /// What `edit` changes goes to the component: at once while it runs, otherwise when it starts.
    void configure(const Edit& edit) EXCLUDES(mParameterLock);
    void configure(const C2Param& value) EXCLUDES(mParameterLock);
    void inspect(const std::function<void(const ParameterInterface&)>& read) const EXCLUDES(mParameterLock);

    void start() EXCLUDES(mControlLock, mParameterLock);
    /// As flush, and the session can be started again. Does nothing unless it was started.
    void stop() EXCLUDES(mControlLock, mParameterLock);
    /// Stops the component and ends it for good.
    void release() EXCLUDES(mControlLock, mParameterLock);

    /// A recycled buffer that holds a copy of `bytes`.
    std::shared_ptr<KV2Buffer> makeBitstream(std::span<const uint8_t> bytes, int64_t timestamp = 0, uint64_t flags = 0);
    /// A recycled buffer of the size and pixel format that an encoder was started with, for the caller to fill.
    std::shared_ptr<KV2Buffer> makeFrame(int64_t timestamp = 0);

    /// Waits until there is room, then hands `buffer` over with whatever `tune` changes as its tunings, and after
    /// them the `unchecked` ones, which no setter sees. Returns its frame index, which counts up from 0 through flushes
    /// and restarts.
    uint64_t queue(std::shared_ptr<KV2Buffer> buffer, const Edit& tune = {}, ParamVector unchecked = {})
        EXCLUDES(mStreamLock, mControlLock);
    /// Waits until every input so far is back and answered. Only for streams that a codec holds nothing back of.
    void awaitOutputs() EXCLUDES(mStreamLock);

    /// Asks for the end of the stream, by KV2Codec::drain or by an empty end-of-stream input.
    void beginDrain(DrainBy means = DrainBy::Call) EXCLUDES(mControlLock);
    /// Waits for the end of the stream and for every input ahead of it, after which the session takes more input.
    /// False when a flush or stop cancelled the drain.
    bool finishDrain() EXCLUDES(mStreamLock);
    bool drain(DrainBy means = DrainBy::Call) EXCLUDES(mStreamLock, mControlLock);

    /// Returns when every input is back. No output of an earlier input is delivered from here on.
    void flush() EXCLUDES(mControlLock);

    SessionCounts counts() const;
    /// What the streaming calls would throw.
    std::optional<Failure> failure() const;
    /// For what a host has no call for. Inputs must not be queued this way.
    KV2Codec& component() { return *mComponent; }

private:
    enum class State { Stopped, Started, Released };

    template <class Call>
    KV2Status call(const char* name, const Call& body);
    void initialise(const Creator& create);
    void sendChanges() REQUIRES(mParameterLock);
    void prepareFramePool() REQUIRES(mParameterLock);
    ParamVector takeTunings(const Edit& tune) EXCLUDES(mParameterLock);
    KV2Status queuePack(std::shared_ptr<KV2Buffer> buffer, ParamVector tunings, uint32_t& taken);
    void deliverUntil(Goal goal) REQUIRES(mStreamLock);

    SessionOptions mOptions;
    const std::shared_ptr<SessionListener> mListener;
    const std::shared_ptr<EventQueue> mListenerQueue;
    std::unique_ptr<KV2Codec> mComponent;
    KV2LinearBufferPool mBitstreamPool;
    KV2GraphicBufferPool mFramePool;

    // The locks are taken in this order. Configuration needs only the last, so it runs beside the stream.
    Mutex mStreamLock;   ///< keeps the outputs in order
    Mutex mControlLock;  ///< keeps the account of inputs in step with the calls that change it
    mutable Mutex mParameterLock;
    std::optional<ParameterInterface> mParameters GUARDED_BY(mParameterLock);
    State mState GUARDED_BY(mParameterLock) = State::Stopped;
    Mutex mBitstreamLock;  ///< holds the pool's size from when it is checked until the buffer is made
};

}  // namespace kv2::host
