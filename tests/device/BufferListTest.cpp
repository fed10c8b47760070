#include <sys/eventfd.h>

#include <chrono>
#include <future>
#include <thread>

#include <gmock/gmock.h>

#include "BufferList.h"
#include "MetaBufferPool.h"
#include "TestSupport.h"

namespace kv2::test {
namespace {

using ::testing::ElementsAre;

class BufferListTest : public ::testing::Test {
protected:
    int store(uint64_t inputIndex = 0) {
        mBuffer = std::make_shared<KV2Buffer>();
        mBuffer->setInputIndex(inputIndex);
        int index = 99;
        const KV2Status status = mList.store(mBuffer, index);
        EXPECT_EQ(status, index == -1 ? KV2_ERROR : KV2_OK);
        return index;
    }

    std::shared_ptr<KV2Buffer> storeWithFence() {
        store();
        auto fences = std::make_shared<OutputFenceHolder>();
        fences->fds.emplace_back(eventfd(0, EFD_CLOEXEC));
        mBuffer->setOutputFenceFd(std::move(fences));
        return mBuffer;
    }

    LogCapture mLog;
    BufferList mList{"OutputList", 4, "dec_0"};
    std::shared_ptr<KV2Buffer> mBuffer;
};

TEST_F(BufferListTest, PoppedIndicesAreReusedFirst) {
    EXPECT_THAT((std::array{store(), store(), store()}), ElementsAre(0, 1, 2));
    mList.pop(0, mBuffer);
    mList.pop(2, mBuffer);
    EXPECT_THAT((std::array{store(), store(), store(), store()}), ElementsAre(2, 0, 3, -1));
    EXPECT_TRUE(mLog.contains("[dec_0] BufferList:store: [OutputList] No free index available"));
}

TEST_F(BufferListTest, ReleaseAllReportsInOrderAndItsIndicesAreReusedLast) {
    store(7);
    store(9);
    const auto dropped = std::make_shared<KV2Codec::InputBuffersDroppedInfo>();
    int released = 0;
    mList.releaseAll(dropped, [&] { ++released; });
    EXPECT_THAT(dropped->frameIndices, ElementsAre(7, 9));
    EXPECT_EQ(released, 2);
    EXPECT_THAT((std::array{store(), store(), store(), store()}), ElementsAre(2, 3, 0, 1));
}

TEST_F(BufferListTest, UnknownIndexIsAnErrorLineOnlyWhileOthersAreStored) {
    EXPECT_EQ(mList.pop(3, mBuffer), KV2_ERROR);
    EXPECT_TRUE(mLog.lines().empty());

    store(5);
    EXPECT_EQ(mList.find(3, mBuffer), KV2_ERROR);
    EXPECT_EQ(mBuffer, nullptr);
    EXPECT_TRUE(mLog.contains("BufferList::find: [OutputList] could not find stashed buffer for id=3 !"));
    ASSERT_EQ(mList.find(0, mBuffer), KV2_OK);
    EXPECT_EQ(mBuffer->inputIndex(), 5U);
    EXPECT_EQ(mList.listDepth(), 1U);
}

TEST_F(BufferListTest, ReleaseAllClosesFencesButNotThoseTheHostHolds) {
    const size_t before = openDescriptorCount();
    const auto neverDelivered = storeWithFence();
    auto delivered = storeWithFence();
    delivered->setAsFencedBuffer(true);

    mList.releaseAll(nullptr);
    EXPECT_TRUE(neverDelivered->outputFenceFd()->fds.empty());
    EXPECT_EQ(delivered->outputFenceFd()->fds.size(), 1U);
    EXPECT_EQ(openDescriptorCount(), before + 1);

    delivered = mBuffer = nullptr;
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(BufferListTest, WaitEndsWithTheLastPopOrTimesOut) {
    EXPECT_EQ(mList.waitUntilEmpty(0), KV2_OK);
    store();
    EXPECT_EQ(mList.waitUntilEmpty(0), KV2_TIMED_OUT);

    // Without the pop's signal the wait would last its full time, and find the list empty only then.
    constexpr std::chrono::milliseconds kLimit{3000};
    const pid_t waiter = currentThreadId();
    std::jthread popper([&] {
        ASSERT_TRUE(waitUntilAsleep(waiter));
        mList.pop(0, mBuffer);
    });
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(mList.waitUntilEmpty(kLimit.count()), KV2_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, kLimit);
}

TEST_F(BufferListTest, ADequeueNeverTakesABufferThatIsStillBeingQueued) {
    // A device that names another buffer's index can hand back the index of one that the host is still queueing. The
    // dequeue waits for the queueing: once done, the buffer is the device's to give back; once failed, the host's.
    for (const bool queued : {true, false}) {
        SCOPED_TRACE(queued ? "queued" : "refused");
        auto buffer = std::make_shared<KV2Buffer>();
        const std::weak_ptr<KV2Buffer> watched = buffer;
        int index = -1;
        ASSERT_EQ(mList.storeToQueue(buffer, index), KV2_OK);
        std::promise<void> asked;
        auto taken = std::async(std::launch::async, [&] {
            std::shared_ptr<KV2Buffer> dequeued;
            asked.set_value();
            const KV2Status status = mList.takeDequeued(index, dequeued);
            return std::pair(status, dequeued != nullptr);
        });
        asked.get_future().wait();
        if (queued) {
            mList.markQueued(index);
        } else {
            std::shared_ptr<KV2Buffer> unlisted;
            EXPECT_EQ(mList.pop(index, unlisted), KV2_OK);
            unlisted.reset();
            buffer.reset();
        }
        EXPECT_EQ(taken.get(), queued ? std::pair(KV2_OK, true) : std::pair(KV2_ERROR, false));
        EXPECT_EQ(watched.expired(), !queued);
        buffer.reset();
    }
}

TEST_F(BufferListTest, DepthAndCallbacksChangeTogether) {
    size_t counted = 0;
    std::jthread traffic([&](const std::stop_token& stop) {
        auto buffer = std::make_shared<KV2Buffer>();
        for (int index = 0; !stop.stop_requested();) {
            mList.store(buffer, index, [&] { ++counted; });
            mList.pop(index, buffer, [&] { --counted; });
        }
    });
    for (int round = 0; round < 5000; ++round)
        mList.withDepth([&](size_t depth, size_t) { ASSERT_EQ(depth, counted); });
}

class MetaBufferPoolTest : public ::testing::Test {
protected:
    void install() {
        auto linear = std::make_unique<KV2LinearBufferPool>();
        linear->setBufferSize(4096);
        mPool->setBufferPool(std::move(linear));
    }

    /// Dirties the buffer, and returns which one it is.
    uint64_t fetch(int index) {
        uint64_t uid = 0;
        EXPECT_EQ(mPool->fetch(index,
                               [&](const std::shared_ptr<KV2Buffer>& buffer, KV2Buffer::Mapping& mapping) {
                                   EXPECT_EQ(std::ranges::count(mapping.bytes(), 0), mapping.capacity());
                                   std::ranges::fill(mapping.bytes(), ++mFetches);
                                   uid = buffer->uid();
                               }),
                  KV2_OK);
        return uid;
    }

    LogCapture mLog;
    std::optional<MetaBufferPool> mPool{"dec_0"};
    uint8_t mFetches = 0;
};

TEST_F(MetaBufferPoolTest, FetchFailsWithoutASourceOfBuffers) {
    const auto neverCalled = [](const auto&, auto&) { FAIL(); };
    EXPECT_EQ(mPool->fetch(0, neverCalled), KV2_NO_INIT);
    mPool->setBufferPool(std::make_unique<KV2LinearBufferPool>());
    EXPECT_EQ(mPool->fetch(0, neverCalled), KV2_NO_MEMORY);
    EXPECT_EQ(mPool->release(0), KV2_NOT_FOUND);
    EXPECT_EQ(mPool->setDequeuedFlag(0), KV2_ERROR);
}

TEST_F(MetaBufferPoolTest, BuffersComeBackZeroedInTheOrderOfTheirRelease) {
    ScopedMask debug(gC2LogLevel, kLogDebug);
    install();
    fetch(9);
    install();
    EXPECT_EQ(mPool->release(9), KV2_NOT_FOUND);

    const std::array uids{fetch(0), fetch(1), fetch(2)};
    mPool->release(1);
    mPool->releaseAll();
    EXPECT_THAT((std::array{fetch(5), fetch(6), fetch(7)}), ElementsAre(uids[1], uids[0], uids[2]));
    mPool.reset();
    EXPECT_TRUE(mLog.contains("[dec_0] NOTE: Total metadata buffers allocated: 3"));
}

TEST_F(MetaBufferPoolTest, TheOlderOfTwoBuffersServesTheirIndex) {
    install();
    fetch(4);
    const std::shared_ptr<C2Info> info = C2StreamAverageQpInfo::output::MakeShared();
    mPool->setDequeuedFlag(4);
    mPool->storeInfos(4, {nullptr, info});
    fetch(4);

    const auto expectState = [&](uint8_t fill, bool dequeued, const MetaBufferPool::Infos& expected) {
        MetaBufferPool::Infos infos;
        EXPECT_EQ(mPool->getInfos(4, &infos), KV2_OK);
        EXPECT_EQ(infos, expected);
        EXPECT_EQ(mPool->getDequeuedFlag(4), dequeued);
        EXPECT_EQ(mPool->extract(4, [&](const KV2Buffer::Mapping& mapping) { EXPECT_EQ(*mapping.data(), fill); }),
                  KV2_OK);
    };
    expectState(1, true, {info});
    mPool->release(4);
    expectState(2, false, {});
    mPool->release(4);
    fetch(4);
    expectState(3, false, {});
}

TEST_F(MetaBufferPoolTest, AnUnpairedBufferIsRewrittenForTheNextFrameOfItsIndexOnly) {
    install();
    const auto refill = [&](int index) {
        size_t written = 0;
        const KV2Status status = mPool->refillUnpaired(index, [&](std::span<uint8_t> bytes) {
            EXPECT_EQ(std::ranges::count(bytes, 0), bytes.size());
            std::ranges::fill(bytes, 0xEE);
            written = bytes.size();
        });
        return status == KV2_OK ? written : 0;
    };
    fetch(4);
    EXPECT_EQ(refill(4), 0) << "not queued yet";
    mPool->markUnpaired(4, 100);
    EXPECT_EQ(refill(5), 0);
    EXPECT_EQ(refill(4), 100);
    EXPECT_EQ(refill(4), 100) << "its frame was refused again";
    mPool->extract(4, [](const KV2Buffer::Mapping& mapping) { EXPECT_EQ(mapping.data()[100], 0); });

    mPool->markPaired(4);
    EXPECT_EQ(refill(4), 0) << "the driver returns it with its frame";
    mPool->markUnpaired(4, 0);
    EXPECT_EQ(refill(4), 4096);
    mPool->releaseAll();
    EXPECT_EQ(refill(4), 0);
}

TEST_F(BufferListTest, HandsOutOnlyIndicesThatBothQueuesWereGranted) {
    mList.setGranted(BufferList::Queue::Frames, 3);
    mList.setGranted(BufferList::Queue::Metadata, 2);
    EXPECT_THAT((std::array{store(), store(), store()}), ElementsAre(0, 1, -1));
    mList.releaseAll(nullptr);
    mList.setGranted(BufferList::Queue::Metadata, 4);
    // Index 3 waits its turn before 0 and 1, but only three were granted.
    EXPECT_THAT((std::array{store(), store(), store(), store()}), ElementsAre(2, 0, 1, -1));
}

}  // namespace
}  // namespace kv2::test
