/*
 * Tests the lifetime and layout of buffers from the linear and the graphic pool. Identity is
 * followed through uid: the same uid after a release means recycled memory, a new one means a
 * fresh allocation. Open descriptors show whether memory was really freed. Dropping the last
 * shared pointer is what returns a buffer, so the order of assignments and the life of temporaries
 * matter in these tests.
 */
#include <future>

#include <gmock/gmock.h>

#include "KV2BufferPools.h"
#include "PixFormat.h"
#include "TestSupport.h"

namespace kv2 {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

std::shared_ptr<KV2Buffer> allocate(KV2LinearBufferPool& pool) {
    std::shared_ptr<KV2Buffer> buffer;
    EXPECT_EQ(pool.allocate(&buffer), KV2_OK);
    return buffer;
}

std::shared_ptr<KV2Buffer> fetch(KV2GraphicBufferPool& pool, KV2Status expected = KV2_OK) {
    std::shared_ptr<KV2Buffer> buffer;
    EXPECT_EQ(pool.fetch(&buffer), expected);
    return buffer;
}

// 130x34 fills neither a row nor a column of the driver's layout, so padding shows in offsets and
// capacities.
void describeFrames(KV2GraphicBufferPool& pool, uint32_t format = PixFormat::NV12) {
    pool.setPixelFormat(format);
    pool.setDimensions({130, 34});
}

TEST(LinearPoolTest, MemoryAndMappingAreRecycledButNothingElse) {
    KV2LinearBufferPool pool;
    pool.setBufferSize(100);
    auto buffer = allocate(pool);
    const uint64_t uid = buffer->uid();
    buffer->linear()->map().bytes()[99] = 42;
    buffer->linear()->setRange(10, 90);
    buffer->setFlags(BufferFlag::KeyFrame);
    // The first buffer is still held, so another must come. This temporary is dropped at the end
    // of the statement.
    EXPECT_NE(allocate(pool)->uid(), uid);

    // Released before the next call; assigning the new buffer directly would allocate while the
    // old one is still in use.
    buffer = nullptr;
    buffer = allocate(pool);
    EXPECT_EQ(buffer->uid(), uid);
    // The bytes survive recycling, whereas range and flags start again from zero.
    EXPECT_EQ(buffer->linear()->map().bytes()[99], 42);
    EXPECT_EQ(buffer->linear()->size(), 0U);
    EXPECT_EQ(buffer->flags(), 0U);
}

TEST(LinearPoolTest, MemoryOfAnOldSizeOrADeadPoolIsFreed) {
    // Counted before the first allocation, as the baseline for both checks below.
    const size_t descriptors = test::openDescriptorCount();
    std::shared_ptr<KV2Buffer> survivor;
    {
        KV2LinearBufferPool pool;
        EXPECT_EQ(pool.allocate(&survivor), KV2_NO_INIT);
        pool.setBufferSize(100);
        auto old = allocate(pool);
        pool.setBufferSize(200);
        // This block has the size of 100 that the pool no longer serves, so it must be freed and
        // not kept.
        old = nullptr;
        survivor = allocate(pool);
        // Dropped at once, which leaves the pool a spare to free when it dies. Only the survivor's
        // descriptor may remain.
        allocate(pool);
    }
    EXPECT_EQ(survivor->linear()->capacity(), 200U);
    EXPECT_EQ(test::openDescriptorCount(), descriptors + 1);
    survivor = nullptr;
    EXPECT_EQ(test::openDescriptorCount(), descriptors);
}

TEST(LinearBufferTest, ARangeStaysInsideTheBlock) {
    KV2Buffer buffer(DmaBuffer::Allocate(100));
    EXPECT_EQ(buffer.linear()->setRange(40, 60), KV2_OK);
    EXPECT_EQ(buffer.linear()->setRange(41, 60), KV2_BAD_VALUE);
    // In 32 bits 2 + UINT32_MAX wraps to 1, so a plain sum would let this range pass. The refused
    // calls leave the range at 40 and 60.
    EXPECT_EQ(buffer.linear()->setRange(2, UINT32_MAX), KV2_BAD_VALUE);
    EXPECT_EQ(buffer.linear()->content().data(), buffer.linear()->map().data() + 40);
    EXPECT_EQ(buffer.linear()->content().size(), 60U);
}

TEST(GraphicPoolTest, AHeldReferenceIsWithheldUntilReleased) {
    KV2GraphicBufferPool pool(1, 1ms);
    fetch(pool, KV2_NO_INIT);
    describeFrames(pool);
    auto frame = fetch(pool);
    // Read before the call, because the order in which arguments are evaluated is unspecified and
    // the pointer may already have been moved from.
    const uint64_t uid = frame->uid();
    pool.holdReference(uid, std::move(frame));

    // The pool's only buffer is held as a reference, so the wait of 1 ms runs out although no
    // caller owns it.
    fetch(pool, KV2_TIMED_OUT);
    EXPECT_THAT(pool.heldReferences(), ElementsAre(uid));
    pool.releaseReference(uid);
    EXPECT_EQ(pool.counts().prefetched, 1U);
    EXPECT_EQ(fetch(pool)->uid(), uid);
    // The buffer just fetched is back in the pool by now, and flush must forget it.
    pool.flush();
    EXPECT_NE(fetch(pool)->uid(), uid);
}

TEST(GraphicPoolTest, AReturnedBufferEndsTheWait) {
    // With a wait of an hour, a missed wake-up hangs the test and cannot pass as a time-out. It
    // does not matter whether the waiter sleeps before the frame is returned.
    KV2GraphicBufferPool pool(1, 1h);
    describeFrames(pool);
    auto frame = fetch(pool);
    auto waiter = std::async(std::launch::async, [&pool] { return fetch(pool); });
    frame = nullptr;
    EXPECT_NE(waiter.get(), nullptr);
}

TEST(GraphicBufferTest, RowsFollowTheDriversLayout) {
    KV2GraphicBufferPool pool;
    describeFrames(pool, PixFormat::P010);
    const auto frame = fetch(pool);
    const KV2Buffer::Graphic& graphic = *frame->graphic();
    // A P010 sample has 2 bytes, so 130 samples need 260 and get a row of 512; 34 rows become 64.
    // Chroma adds half.
    EXPECT_EQ(graphic.capacity(), 512U * 64 * 3 / 2);

    std::vector<std::pair<ptrdiff_t, size_t>> rows;
    for (const auto row : graphic.rows({.width = 3, .height = 3, .left = 4, .top = 2})) {
        rows.emplace_back(row.data() - graphic.map().data(), row.size());
    }
    using Row = std::pair<ptrdiff_t, size_t>;
    // Luma starts at 2 x 512 + 4 x 2 = 1032 and has 3 x 2 = 6 bytes a row. Chroma begins at 512 x
    // 64 = 32768; one row and 8 bytes further is 33288. Odd sizes round up to two chroma pairs of
    // 4 bytes and two rows.
    EXPECT_THAT(rows, ElementsAre(Row(1032, 6), Row(1544, 6), Row(2056, 6), Row(33288, 8), Row(33800, 8)));
    // left + width would wrap in 32 bits, and 65 rows are one more than the layout has; both give
    // no rows.
    EXPECT_TRUE(graphic.rows({.width = 2, .height = 2, .left = UINT32_MAX}).empty());
    EXPECT_TRUE(graphic.rows({.width = 2, .height = 65}).empty());
}

}  // namespace
}  // namespace kv2
