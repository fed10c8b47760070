#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "Checker.h"
#include "Footage.h"
#include "KV2Codec.h"
#include "Mutex.h"

namespace kv2::test {

/// Tells the checker of a component's events, looks at its outputs, and answers its reconfiguration requests, all on
/// the thread of the queue that it is attached to. Any other thread may call it.
class Listener : public EventHandler {
public:
    /// A request is answered by `reconfigure`, after `answerDelayMs`.
    Listener(Checker& checker, std::function<void()> reconfigure, uint32_t answerDelayMs)
        : mChecker(checker), mReconfigure(std::move(reconfigure)), mAnswerDelayMs(answerDelayMs) {}

    KV2Status onMessage(std::shared_ptr<Event> event) override;

    /// Returns when all that was posted so far has been handled.
    void catchUp() { postSyncAndWait(std::make_shared<Event>(kCatchUp), 0); }
    /// As catchUp, and the requests so far stay unanswered.
    void forgetRequests() { postSyncAndWait(std::make_shared<Event>(kForgetRequests), 0); }
    bool owesAnswer() const { return mAnswersOwed > 0; }

    void holdOutputs() EXCLUDES(mLock);
    /// They are looked at once more, since nobody may have written to them meanwhile.
    void letGoOfOutputs() EXCLUDES(mLock);
    Recording takeRecording() EXCLUDES(mLock);

private:
    enum OwnEvent : uint32_t { kCatchUp, kForgetRequests, kAnswer };

    struct Output {
        std::shared_ptr<KV2Buffer> buffer;
        const Picture* picture = nullptr;
    };

    void takeOutput(std::shared_ptr<KV2Buffer> buffer) EXCLUDES(mLock);
    void awaitFences(const KV2Buffer& output);
    void inspect(const Output& output);
    void takeRequest();
    void answer();

    Checker& mChecker;
    const std::function<void()> mReconfigure;
    const uint32_t mAnswerDelayMs;
    std::atomic<uint32_t> mAnswersOwed = 0;  ///< written on the queue's thread only

    Mutex mLock;
    bool mIsHolding GUARDED_BY(mLock) = false;
    std::vector<Output> mHeld GUARDED_BY(mLock);
    Recording mRecording GUARDED_BY(mLock);
};

}  // namespace kv2::test
