#pragma once

#include <utility>

namespace kv2 {

/// Where a session stands between a STOP command and its end of stream, and between a source change and its answer.
/// The device ends a sequence and a drain with the same signal; this tells the two apart. It has no lock of its own.
class DrainState {
public:
    enum class Ending { Sequence, Drain, Unexpected };

    /// Whether a drain has been accepted and has not ended yet.
    bool isDraining() const { return mStop != Stop::None; }
    bool isStopHeld() const { return mStop == Stop::Held; }
    void holdStop() { mStop = Stop::Held; }
    void noteStopSent() { mStop = Stop::Sent; }
    /// A drain of the component's own, whose end the host is not to hear of: the session goes on as before.
    void noteQuietStopSent() {
        mStop = Stop::Sent;
        mQuiet = true;
    }
    bool isQuiet() const { return mQuiet; }
    /// A drain of the host's that came during a quiet one. The device refuses a second STOP until the first has ended,
    /// so this one is sent at the quiet drain's LAST buffer, and a later one joins it.
    void holdStopBehindQuiet() { mStopBehindQuiet = true; }
    bool isStopHeldBehindQuiet() const { return mStopBehindQuiet; }
    /// The drain has ended, has failed or was cancelled, and with it a STOP held behind it.
    void closeDrain() {
        mStop = Stop::None;
        mQuiet = false;
        mStopBehindQuiet = false;
    }

    /// A source change while outputs flow: the old sequence has to end before the host hears of it.
    void awaitSequenceEnd() { mSourceChangePending = true; }
    bool isSourceChangePending() const { return mSourceChangePending; }
    void forgetSequence() { mSourceChangePending = false; }

    /// The host has been asked to set the output up, and pictures will follow once it has.
    void setOutputAwaited(bool awaited) { mOutputAwaited = awaited; }
    bool isOutputAwaited() const { return mOutputAwaited; }

    /// What a last-flag event or a LAST buffer ends. A drain goes on across a source change.
    Ending takeEnding() {
        if (std::exchange(mSourceChangePending, false)) return Ending::Sequence;
        if (mStop != Stop::Sent) return Ending::Unexpected;
        closeDrain();
        return Ending::Drain;
    }

private:
    enum class Stop { None, Held, Sent };

    Stop mStop = Stop::None;
    bool mQuiet = false;
    bool mStopBehindQuiet = false;
    bool mSourceChangePending = false;
    bool mOutputAwaited = false;
};

}  // namespace kv2
