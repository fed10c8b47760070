#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <optional>

#include "Event.h"
#include "InputLedger.h"
#include "Mutex.h"
#include "Session.h"

namespace kv2::host {

/// What a session waits for.
enum class Goal { Room, InputsBack, Answers, EndOfStream };

/// The half of a Session that the component talks to. Events arrive on the listener's queue, where they are only booked
/// or, for a reconfiguration, answered; the session's callers wait here for what follows from them.
class SessionListener : public EventHandler {
public:
    SessionListener(size_t maxInputsInFlight, std::chrono::milliseconds stallTimeout);

    KV2Status onMessage(std::shared_ptr<Event> event) override EXCLUDES(mLock);

    /// Answers the component's requests from now on, and forgets the errors that it posted so far.
    void serve(KV2Codec& component) EXCLUDES(mLock);
    /// Returns when no answer is under way.
    void stopServing() EXCLUDES(mLock);

    uint64_t enterInput(bool isPicture) EXCLUDES(mLock);
    void withdrawInput(uint64_t index) EXCLUDES(mLock);
    /// Cancels a drain, and discards every output of the inputs so far, now or when it arrives.
    void abandonInputs() EXCLUDES(mLock);
    /// Until all are back, whatever error was posted.
    void awaitInputs() EXCLUDES(mLock);

    void beginDrain() EXCLUDES(mLock);
    void cancelDrain() EXCLUDES(mLock);
    bool hasDrained() const EXCLUDES(mLock);

    /// Waits for the next output that may be read; nothing once the goal is reached.
    std::optional<Output> nextOutput(Goal goal) EXCLUDES(mLock);

    SessionCounts counts() const EXCLUDES(mLock);
    std::optional<Failure> failure() const EXCLUDES(mLock);

private:
    /// How long one wait has seen nothing happen.
    struct Patience {
        uint64_t events = 0;
        std::chrono::milliseconds idle{0};
    };
    struct Drain {
        uint64_t endIndex;  ///< of the first input behind it
        bool hasEnded = false;
    };

    void book(Event& event) REQUIRES(mLock);
    void bookOutput(Output output) REQUIRES(mLock);
    void bookUpdates(const ParamVector& updates) REQUIRES(mLock);
    void bookUntrueReport(const char* report, uint64_t index) REQUIRES(mLock);
    void fail(Failure failure) REQUIRES(mLock);
    void reconfigure(Event& request) EXCLUDES(mLock);

    bool isReached(Goal goal) const REQUIRES(mLock);
    void waitForEvent(MutexLock& lock, Patience& patience) REQUIRES(mLock);
    bool waitForFences(MutexLock& lock, Patience& patience, bool mayWait) REQUIRES(mLock);
    void spend(Patience& patience, std::chrono::milliseconds waited) REQUIRES(mLock);

    const size_t mMaxInputsInFlight;
    const std::chrono::milliseconds mStallTimeout;

    mutable Mutex mLock;
    std::condition_variable mChanged;
    KV2Codec* mComponent GUARDED_BY(mLock) = nullptr;
    InputLedger mLedger GUARDED_BY(mLock);
    std::deque<Output> mOutputs GUARDED_BY(mLock);
    std::optional<Drain> mDrain GUARDED_BY(mLock);
    std::optional<Failure> mFailure GUARDED_BY(mLock);
    SessionCounts mCounts GUARDED_BY(mLock);
    uint64_t mEvents GUARDED_BY(mLock) = 0;
};

}  // namespace kv2::host
