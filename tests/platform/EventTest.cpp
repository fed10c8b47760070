/*
 * Tests the order, timing and refusal of events that pass through an EventQueue to a handler on
 * the queue's thread. The fixture's Recorder notes the ids it receives, and an optional action
 * lets a test reply, signal or block from within the handler. Ids are collected without a lock, so
 * tests read them only after a synchronous post or a stop has settled the queue. Events posted
 * before the start are kept, which lets a test line them up undisturbed.
 */
#include <chrono>
#include <functional>
#include <future>
#include <vector>

#include <gmock/gmock.h>

#include "Event.h"
#include "TestSupport.h"

namespace kv2 {
namespace {

using ::testing::ElementsAre;

struct Recorder : EventHandler {
    KV2Status onMessage(std::shared_ptr<Event> event) override {
        // Noted before the action runs, so an event whose action blocks is already in the list.
        ids.push_back(event->id());
        if (action) action(*event);
        return KV2_OK;
    }

    std::vector<uint32_t> ids;
    std::function<void(Event&)> action;
};

std::shared_ptr<Event> event(uint32_t id, uint32_t attribute = 0) {
    return std::make_shared<Event>(id, attribute);
}

class EventTest : public ::testing::Test {
protected:
    // Attaching is enough for posts to be accepted; starting the queue is left to the test.
    EventTest() { handler->attach(queue); }

    /// Starts the queue and returns once its thread is stuck in event 0, until `unblock` is set.
    void startBlocked() {
        // A promise can be set and its future taken only once, so call this once a test and post
        // event 0 nowhere else. The test must set `unblock`, or the queue's thread stays stuck.
        handler->action = [this](Event& received) {
            if (received.id() != 0) return;
            entered.set_value();
            unblock.get_future().wait();
        };
        queue->start();
        handler->postAsync(event(0));
        entered.get_future().wait();
    }

    // Declared before the queue so that the promises are destroyed after the fixture lets go of
    // it.
    std::promise<void> entered;
    std::promise<void> unblock;
    const std::shared_ptr<Recorder> handler = std::make_shared<Recorder>();
    const std::shared_ptr<EventQueue> queue = std::make_shared<EventQueue>("test");
};

TEST_F(EventTest, SynchronousPostComesAfterEarlierEventsAndReturnsTheReply) {
    handler->action = [](Event& received) { received.reply().emplace("status", 7); };
    handler->postAsync(event(1));
    handler->postAsync(event(2));
    queue->start();

    const auto question = event(3);
    // A time limit of 0 means waiting without limit. The reply is stored in the event, so the
    // caller keeps a pointer to it.
    ASSERT_EQ(handler->postSyncAndWait(question, 0), KV2_OK);
    EXPECT_EQ(question->reply().getInt("status"), 7);
    // A value is found only under its own type; asking for the integer as a string gives nothing.
    EXPECT_EQ(question->reply().getString("status"), std::nullopt);
    EXPECT_THAT(handler->ids, ElementsAre(1, 2, 3));
}

TEST_F(EventTest, DelayedEventsArriveInOrderOfTheirTimeAndNotEarly) {
    handler->action = [this](Event& received) {
        if (received.id() == 1) entered.set_value();
    };
    // Taken before the posts, so the 30 ms measured below can only come out longer, never shorter.
    const auto posted = std::chrono::steady_clock::now();
    handler->postAsync(event(3));
    // Due in an hour: it must not hold up the events posted after it, and stop must not wait for
    // it.
    handler->postAsyncDelayed(event(4), 3'600'000);
    handler->postAsyncDelayed(event(2), 5);
    handler->postAsyncDelayed(event(1), 30);
    queue->start();

    entered.get_future().wait();
    EXPECT_GE(std::chrono::steady_clock::now() - posted, std::chrono::milliseconds(30));
    queue->stop();
    EXPECT_THAT(handler->ids, ElementsAre(3, 2, 1));
}

TEST_F(EventTest, CoalescingNeverMovesAnEventAheadOfAnother) {
    // An event merges only with an equal one directly before it in the queue. The first three 3s
    // become one, the last stays because a 4 is in between, and the 4s lack the attribute.
    for (const uint32_t id : {3, 3, 3, 4, 4, 3}) handler->postAsync(event(id, id == 3 ? Event::kCoalesce : 0));
    queue->start();
    // Returns once event 9 is handled, and with it the events queued earlier.
    handler->postSyncAndWait(event(9), 0);
    EXPECT_THAT(handler->ids, ElementsAre(3, 4, 4, 3, 9));
}

TEST_F(EventTest, StoppingReleasesASynchronousPosterAndRefusesLaterPosts) {
    startBlocked();
    std::promise<pid_t> posterThread;
    auto poster = std::async(std::launch::async, [&] {
        posterThread.set_value(test::currentThreadId());
        return handler->postSyncAndWait(event(1), 0);
    });
    // Its event is queued behind the blocked one once it sleeps; a poster that came after the stop would be refused.
    ASSERT_TRUE(test::waitUntilAsleep(posterThread.get_future().get()));
    // Stopped from another thread, since stop may wait for the handler that this thread has yet to
    // unblock.
    auto stopper = std::async(std::launch::async, [this] { return queue->stop(); });

    // Read before unblocking: the poster must be released even while the handler is still stuck.
    EXPECT_EQ(poster.get(), KV2_BAD_STATE);
    unblock.set_value();
    EXPECT_EQ(stopper.get(), KV2_OK);
    EXPECT_EQ(handler->postAsync(event(2)), KV2_BAD_STATE);
    EXPECT_THAT(handler->ids, ElementsAre(0));
}

TEST_F(EventTest, AnEventThatTimedOutIsNeverHandled) {
    startBlocked();
    EXPECT_EQ(handler->postSyncAndWait(event(1), 1), KV2_TIMED_OUT);
    unblock.set_value();
    // Event 1 was queued ahead of this one, so it would be in the list by now had it not been
    // withdrawn.
    handler->postSyncAndWait(event(2), 0);
    EXPECT_THAT(handler->ids, ElementsAre(0, 2));
}

TEST_F(EventTest, PostsThatCouldNeverBeAnsweredAreRefused) {
    EXPECT_EQ(std::make_shared<Recorder>()->postAsync(event(1)), KV2_NO_INIT);
    // The queue has not started, so nobody would answer. An asynchronous post is accepted in the
    // same state.
    EXPECT_EQ(handler->postSyncAndWait(event(1), 0), KV2_BAD_STATE);

    // Starts as OK so that the test fails if the action never runs. Waiting on the queue's own
    // thread would block the very thread that has to answer.
    KV2Status fromOwnThread = KV2_OK;
    handler->action = [&](Event&) { fromOwnThread = handler->postSyncAndWait(event(2), 0); };
    queue->start();
    handler->postSyncAndWait(event(1), 0);
    EXPECT_EQ(fromOwnThread, KV2_BAD_STATE);
}

}  // namespace
}  // namespace kv2
