#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "Checker.h"
#include "Footage.h"
#include "KV2Codec.h"
#include "Mutex.h"

namespace kv2::test {

/// How a host answers reconfiguration requests. All of it is lawful: a host may answer on a thread of its own, late,
/// or more than once, and need not drop what was delivered around a stop.
struct Answering {
    uint32_t delayMs = 0;
    /// A stop does not end the requests: one that falls due while the component is stopped waits for the next start.
    bool acrossRestarts = false;
    /// Every third answer is given twice.
    bool twice = false;
    /// From a thread of its own, rather than the listener's.
    bool fromOtherThread = false;

    /// An answer may then have nothing left to answer.
    bool isUnruly() const { return acrossRestarts || twice; }
};

/// Tells the checker of a component's events, looks at its outputs, and answers its reconfiguration requests, all on
/// the thread of the queue that it is attached to, but for answers from a thread of their own. Any other thread may
/// call it.
class Listener : public EventHandler {
public:
    /// A request is answered by `reconfigure`, which returns false when the answer has to wait for the next start.
    Listener(Checker& checker, std::function<bool()> reconfigure, Answering answering);

    KV2Status onMessage(std::shared_ptr<Event> event) override;

    /// Returns when all that was posted so far has been handled.
    void catchUp() { postSyncAndWait(std::make_shared<Event>(kCatchUp), 0); }
    /// As catchUp, and the requests so far stay unanswered.
    void forgetRequests() { postSyncAndWait(std::make_shared<Event>(kForgetRequests), 0); }
    /// Before a start: the answers owed now are for a session that has ended.
    void noteRestart() { postSyncAndWait(std::make_shared<Event>(kRestart), 0); }
    /// Before the component goes away: no answer is given any more.
    void stopAnswering();
    bool owesAnswer() const EXCLUDES(mAnswerLock);
    /// Answers given to a started component for a request from before its latest start.
    uint64_t lateAnswers() const { return mLateAnswers; }

    void holdOutputs() EXCLUDES(mLock);
    /// They are looked at once more, since nobody may have written to them meanwhile.
    void letGoOfOutputs() EXCLUDES(mLock);
    Recording takeRecording() EXCLUDES(mLock);

private:
    enum OwnEvent : uint32_t { kCatchUp, kForgetRequests, kRestart, kAnswer };
    class Answerer;

    struct Output {
        std::shared_ptr<KV2Buffer> buffer;
        const Picture* picture = nullptr;
    };

    void takeOutput(std::shared_ptr<KV2Buffer> buffer) EXCLUDES(mLock);
    void awaitFences(const KV2Buffer& output);
    void inspect(const Output& output);
    void takeRequest() EXCLUDES(mAnswerLock);
    void postAnswer(uint32_t delayMs);
    void answer() EXCLUDES(mAnswerLock);

    Checker& mChecker;
    const std::function<bool()> mReconfigure;
    const Answering mAnswering;
    const std::shared_ptr<EventHandler> mAnswerer;   ///< attached to the answer queue, if there is one
    const std::shared_ptr<EventQueue> mAnswerQueue;  ///< null unless answers have a thread of their own
    std::atomic<uint64_t> mLateAnswers = 0;

    mutable Mutex mAnswerLock;
    uint32_t mAnswersOwed GUARDED_BY(mAnswerLock) = 0;
    uint32_t mAnswersFromEarlierSessions GUARDED_BY(mAnswerLock) = 0;  ///< the oldest of those owed
    uint32_t mAnswersGiven GUARDED_BY(mAnswerLock) = 0;
    uint64_t mForgettings GUARDED_BY(mAnswerLock) = 0;  ///< of the requests owed, at stops

    Mutex mLock;
    bool mIsHolding GUARDED_BY(mLock) = false;
    std::vector<Output> mHeld GUARDED_BY(mLock);
    Recording mRecording GUARDED_BY(mLock);
};

}  // namespace kv2::test
