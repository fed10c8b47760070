// The host's own accounts of what it owes a component, which a random session relies on.
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "Listener.h"
#include "Session.h"

namespace kv2::test {
namespace {

/// Reconfigure calls that the test holds inside until it lets them go.
class HeldCalls {
public:
    bool call() {
        std::unique_lock lock(mLock);
        ++mCalls;
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mCalls <= mLetGo; });
        return true;
    }

    /// Whether `count` calls have begun before the host would give up.
    bool awaitCalls(uint32_t count) {
        std::unique_lock lock(mLock);
        return mChanged.wait_for(lock, host::kStallTimeout, [&] { return mCalls >= count; });
    }

    void letGo() {
        const std::lock_guard lock(mLock);
        mLetGo = mCalls;
        mChanged.notify_all();
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    uint32_t mCalls = 0;
    uint32_t mLetGo = 0;
};

// On a loaded machine the answering thread may sit inside its call to the component, for the request of a session,
// until a stop has ended that session and the next one has made a request of its own.
TEST(Listener, AnAnswerThatOutlastsAStopLeavesTheNextRequestOwed) {
    Checker checker({});
    HeldCalls calls;
    auto listener =
        std::make_shared<Listener>(checker, [&] { return calls.call(); }, Answering{.fromOtherThread = true});
    auto queue = std::make_shared<EventQueue>("EvtQ_listener");
    listener->attach(queue);
    ASSERT_EQ(queue->start(), KV2_OK);

    listener->onMessage(std::make_shared<Event>(KV2Codec::kReconfig));
    ASSERT_TRUE(calls.awaitCalls(1));
    listener->forgetRequests();
    listener->onMessage(std::make_shared<Event>(KV2Codec::kReconfig));
    calls.letGo();

    EXPECT_TRUE(calls.awaitCalls(2)) << "the second session's request was taken for answered";
    calls.letGo();
    listener->stopAnswering();
    queue->stop();
}

}  // namespace
}  // namespace kv2::test
