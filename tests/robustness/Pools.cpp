/*
 * Puts a fault in front of the codec's buffer pools, so that a test can refuse a pool or a single
 * buffer. The provider asks the fault for each pool and answers null on an error; otherwise the
 * new pool gets a copy of the fault and asks it again ahead of each buffer.
 */
#include "Pools.h"

namespace kv2::test {
namespace {

constexpr size_t kFrameLimit = 28;

class LinearPool : public KV2LinearBufferPool {
public:
    explicit LinearPool(AllocationFault fault) : mFault(std::move(fault)) {}

    KV2Status allocate(std::shared_ptr<KV2Buffer>* buffer) override {
        RETURN_IF_ERROR(mFault());
        return KV2LinearBufferPool::allocate(buffer);
    }

private:
    const AllocationFault mFault;
};

class GraphicPool : public KV2GraphicBufferPool {
public:
    GraphicPool(Checker& checker, AllocationFault fault)
        : KV2GraphicBufferPool(kFrameLimit), mChecker(checker), mFault(std::move(fault)) {}

    KV2Status fetch(std::shared_ptr<KV2Buffer>* buffer) override {
        RETURN_IF_ERROR(mFault());
        const KV2Status status = KV2GraphicBufferPool::fetch(buffer);
        // Only the real pool's time-out counts as running dry. An injected error has returned
        // above, even if it is KV2_TIMED_OUT.
        if (status == KV2_TIMED_OUT) mChecker.noteDryPool();
        return status;
    }

private:
    Checker& mChecker;
    const AllocationFault mFault;
};

class Provider : public KV2Codec::BufferPoolProvider {
public:
    Provider(Checker& checker, AllocationFault fault) : mChecker(checker), mFault(std::move(fault)) {}

    std::unique_ptr<KV2LinearBufferPool> requestLinearPool(uint64_t) override {
        return mFault() == KV2_OK ? std::make_unique<LinearPool>(mFault) : nullptr;
    }
    std::unique_ptr<KV2GraphicBufferPool> requestGraphicPool(uint64_t) override {
        return mFault() == KV2_OK ? std::make_unique<GraphicPool>(mChecker, mFault) : nullptr;
    }

private:
    Checker& mChecker;
    const AllocationFault mFault;
};

}  // namespace

std::unique_ptr<KV2Codec::BufferPoolProvider> makePoolProvider(Checker& checker, AllocationFault fault) {
    // Calling an empty std::function throws, so a missing fault becomes one that lets everything
    // through.
    if (!fault) fault = [] { return KV2_OK; };
    return std::make_unique<Provider>(checker, std::move(fault));
}

}  // namespace kv2::test
