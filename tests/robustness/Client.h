#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Checker.h"
#include "Emulator.h"
#include "Footage.h"
#include "KV2Codec.h"
#include "Listener.h"
#include "Pools.h"
#include "Rig.h"

namespace kv2::test {

/// The smallest host of one component. It makes the calls that it is told to, serialises none of them, and tells its
/// checker of each. One thread drives it; `configure` and `release` may come from a second, between `open` and `close`.
/// A call that returns a bool returns whether it succeeded.
class Client {
public:
    /// What some hosts do and others not.
    struct Habits {
        bool slices = false;  ///< a low-latency decoder delivers slices
        /// A plain decoder answers in decode order, under a render rate. Its timestamps follow the display order.
        bool decodeOrder = false;
        bool endsOnLastFrame = false;  ///< a drain may come as the end-of-stream flag on a frame
        bool emptyInputs = false;      ///< a decoder is given an input without bytes now and then
        bool allocationLimit = false;  ///< the process gets outputs under a time limit
        /// While it waits for room, under the time limit, a host asks for allocation to resume. Others only wait, as a
        /// host does that keeps so many inputs in flight.
        bool resumesAllocation = false;
    };

    struct Options {
        Mode mode = Mode::Decode;
        VideoCodec codec = VideoCodec::H264;
        emulator::EngineKind engine = emulator::EngineKind::Null;
        Allowance allowance;
        Answering answering;
        AllocationFault allocationFault;
        Habits habits;
    };

    /// What an input carries besides its picture, for an encoder.
    struct Tunings {
        uint32_t bitrate = 0;  ///< 0: no change
        bool keyFrame = false;
        bool endOfPicture = false;         ///< for a decoder that delivers slices
        std::optional<int64_t> timestamp;  ///< by default one that follows the frame index
    };

    enum class DrainBy { Call, Marker };

    /// Ample for the size of the frames, so that an output that is far from its input is a wrong one.
    static constexpr uint32_t kBitrate = 2'000'000;

    Client(Rig& rig, Options options);

    /// For the device's `before` hook: counts the STOP commands sent on this thread. A drain that begins while another
    /// is open needs it, to tell whether it has a drain of its own.
    static void NoteCommand(const emulator::Call& call);

    /// Makes, initialises and configures the component.
    bool open();
    bool configure(std::unique_ptr<C2Param> param);
    bool start();
    bool queueHeader(const Stream& scene);
    /// With `mayFail`, a refusal is no failure of the session.
    bool queue(const Stream& scene, size_t position, Tunings tunings, bool mayFail = false);
    /// Queues a frame with the end-of-stream flag, which begins a drain.
    bool queueLast(const Stream& scene, size_t position, Tunings tunings);
    /// A decoder's input without bytes.
    bool queueEmpty();
    bool beginDrain(DrainBy means);
    /// Whether a drain awaits its end of stream, after the events posted so far have been seen.
    bool isDraining();
    /// The call with which a host that has nothing to queue lets a component get outputs again.
    void resumeAllocation();
    bool flush();
    bool stop();
    void release();
    /// Destroys the component, in whatever state it is, and returns the checker's verdict.
    std::string close();

    /// For a session that has nothing to do.
    void checkAtRest();

    Checker& checker() { return mChecker; }
    Listener& listener() { return *mListener; }

private:
    KV2Status call(const char* name, const std::function<KV2Status()>& body);
    bool succeeds(const char* name, KV2Status status);
    bool describeSession();
    bool send(const ParamVector& params);
    std::shared_ptr<KV2Buffer> makeBitstream(const Bytes& bytes);
    struct Made {
        std::shared_ptr<KV2Buffer> buffer;
        Checker::Input input;
        ParamVector tunings;
    };
    /// Null if the pool of frames fails.
    std::optional<Made> make(const Stream& scene, size_t position, const Tunings& tunings);
    /// `endsStream`: the buffer carries the end-of-stream flag.
    bool queueBuffer(Made made, bool mayFail, bool endsStream = false);
    bool settleDrain(const Checker::DrainEntry& entry, uint32_t stopsBefore, KV2Status status);
    /// Returns false when the answer waits for the next start.
    bool reconfigure();
    /// Whether an answer that began before the start that `starts` counts has reached into that session, where the
    /// component may have taken it for the answer to a request of its own.
    bool endAnswer(uint64_t starts) EXCLUDES(mAnswerLock);
    void checkStopped();
    Checker::DrainEntry enterDrain();
    bool hasOwnDrain(const Checker::DrainEntry& entry, uint32_t stopsBefore);

    Rig& mRig;
    const Options mOptions;
    Checker mChecker;
    KV2LinearBufferPool mBitstreamPool;
    KV2GraphicBufferPool mFramePool;
    const std::shared_ptr<Listener> mListener;
    const std::shared_ptr<EventQueue> mListenerQueue;
    std::atomic<bool> mIsStarted = false;
    std::atomic<uint64_t> mStarts = 0;
    Mutex mAnswerLock;
    /// How many answers are under way, by the start in which each began.
    std::map<uint64_t, uint32_t> mAnswersUnderWay GUARDED_BY(mAnswerLock);
    uint64_t mStartReachedByOlderAnswer GUARDED_BY(mAnswerLock) = 0;
    std::unique_ptr<KV2Codec> mComponent;
};

}  // namespace kv2::test
