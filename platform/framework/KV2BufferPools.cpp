#include "KV2BufferPools.h"

#include <algorithm>
#include <condition_variable>

namespace kv2 {

/// The memory of one pool, shared with the buffers that are out.
class MemoryStore : public BufferRecycler {
public:
    MemoryStore(size_t limit, std::chrono::milliseconds timeout) : mLimit(limit), mTimeout(timeout) {}

    /// Only memory of this size is kept from now on; with 0, none is.
    void setSize(uint32_t size) {
        const MutexLock lock(mLock);
        if (std::exchange(mSize, size) != size) mFree.clear();
    }
    uint32_t size() const {
        const MutexLock lock(mLock);
        return mSize;
    }

    void setUsage(uint64_t usage) {
        const MutexLock lock(mLock);
        mUsage = usage;
    }
    uint64_t usage() const {
        const MutexLock lock(mLock);
        return mUsage;
    }

    void dropFree() {
        const MutexLock lock(mLock);
        mFree.clear();
    }
    size_t freeCount() const {
        const MutexLock lock(mLock);
        return mFree.size();
    }

    KV2Status take(uint32_t size, std::unique_ptr<DmaBuffer>& memory) {
        if (size == 0) return KV2_NO_INIT;
        MutexLock lock(mLock);
        if (mOut >= mLimit && !waitForReturn(lock)) return KV2_TIMED_OUT;
        if (size == mSize && !mFree.empty()) {
            // The one that came back last is the likeliest to be in the cache.
            memory = std::move(mFree.back());
            mFree.pop_back();
        } else {
            // Buffers come back from destructors, which must not have to allocate.
            mFree.reserve(mFree.size() + mOut + 1);
            memory = DmaBuffer::Allocate(size);
        }
        if (!memory) return KV2_NO_MEMORY;
        ++mOut;
        return KV2_OK;
    }

    void recycle(std::unique_ptr<DmaBuffer> memory) override {
        const MutexLock lock(mLock);
        if (memory->size() == mSize) mFree.push_back(std::move(memory));
        --mOut;
        mReturned.notify_one();
    }

private:
    bool waitForReturn(MutexLock& lock) REQUIRES(mLock) {
        const auto deadline = std::chrono::steady_clock::now() + mTimeout;
        while (mOut >= mLimit) {
            if (mReturned.wait_until(lock, deadline) == std::cv_status::timeout) return mOut < mLimit;
        }
        return true;
    }

    const size_t mLimit;
    const std::chrono::milliseconds mTimeout;
    mutable Mutex mLock;
    std::condition_variable mReturned;
    uint32_t mSize GUARDED_BY(mLock) = 0;
    uint64_t mUsage GUARDED_BY(mLock) = 0;
    size_t mOut GUARDED_BY(mLock) = 0;
    std::vector<std::unique_ptr<DmaBuffer>> mFree GUARDED_BY(mLock);
};

KV2LinearBufferPool::KV2LinearBufferPool()
    : mStore(std::make_shared<MemoryStore>(SIZE_MAX, std::chrono::milliseconds::zero())) {}

KV2LinearBufferPool::~KV2LinearBufferPool() {
    mStore->setSize(0);
}

void KV2LinearBufferPool::setBufferSize(uint32_t bytes) {
    mStore->setSize(bytes);
}

void KV2LinearBufferPool::setUsage(uint64_t usage) {
    mStore->setUsage(usage);
}

KV2Status KV2LinearBufferPool::allocate(std::shared_ptr<KV2Buffer>* buffer) {
    if (buffer == nullptr) return KV2_BAD_ARG;
    std::unique_ptr<DmaBuffer> memory;
    RETURN_IF_ERROR(mStore->take(mStore->size(), memory));
    *buffer = std::make_shared<KV2Buffer>(std::move(memory), mStore);
    return KV2_OK;
}

uint32_t KV2LinearBufferPool::bufferSize() const {
    return mStore->size();
}

uint64_t KV2LinearBufferPool::usage() const {
    return mStore->usage();
}

KV2GraphicBufferPool::KV2GraphicBufferPool(size_t limit, std::chrono::milliseconds timeout)
    : mStore(std::make_shared<MemoryStore>(limit, timeout)) {}

KV2GraphicBufferPool::~KV2GraphicBufferPool() {
    mStore->setSize(0);
}

void KV2GraphicBufferPool::setGeometry(uint32_t format, Dimensions dimensions) {
    mGeometry = KV2Buffer::Graphic::Geometry::Of(format, dimensions.width, dimensions.height);
    mStore->setSize(mGeometry.layout.size);
}

void KV2GraphicBufferPool::setDimensions(Dimensions dimensions) {
    const MutexLock lock(mLock);
    setGeometry(mGeometry.format, dimensions);
}

KV2GraphicBufferPool::Dimensions KV2GraphicBufferPool::dimensions() const {
    const MutexLock lock(mLock);
    return {mGeometry.width, mGeometry.height};
}

void KV2GraphicBufferPool::setPixelFormat(uint32_t format) {
    const MutexLock lock(mLock);
    setGeometry(format, {mGeometry.width, mGeometry.height});
}

uint32_t KV2GraphicBufferPool::pixelFormat() const {
    const MutexLock lock(mLock);
    return mGeometry.format;
}

void KV2GraphicBufferPool::setUsage(uint64_t usage) {
    mStore->setUsage(usage);
}

uint64_t KV2GraphicBufferPool::usage() const {
    return mStore->usage();
}

KV2Status KV2GraphicBufferPool::fetch(std::shared_ptr<KV2Buffer>* buffer) {
    if (buffer == nullptr) return KV2_BAD_ARG;
    KV2Buffer::Graphic::Geometry geometry;
    {
        // Not held while waiting: releasing a reference may be what ends the wait.
        const MutexLock lock(mLock);
        geometry = mGeometry;
    }
    std::unique_ptr<DmaBuffer> memory;
    RETURN_IF_ERROR(mStore->take(geometry.layout.size, memory));
    *buffer = std::make_shared<KV2Buffer>(std::move(memory), geometry, mStore);
    return KV2_OK;
}

void KV2GraphicBufferPool::holdReference(uint64_t uid, std::shared_ptr<KV2Buffer> buffer) {
    const MutexLock lock(mLock);
    if (std::ranges::count(mReferences, uid, &Reference::uid) == 0) mReferences.push_back({uid, std::move(buffer)});
}

void KV2GraphicBufferPool::releaseReference(uint64_t uid) {
    const MutexLock lock(mLock);
    std::erase_if(mReferences, [uid](const Reference& reference) { return reference.uid == uid; });
}

void KV2GraphicBufferPool::flush() {
    mStore->dropFree();
}

KV2GraphicBufferPool::Counts KV2GraphicBufferPool::counts() const {
    const MutexLock lock(mLock);
    return {mReferences.size(), mStore->freeCount()};
}

std::vector<uint64_t> KV2GraphicBufferPool::heldReferences() const {
    const MutexLock lock(mLock);
    std::vector<uint64_t> uids(mReferences.size());
    std::ranges::transform(mReferences, uids.begin(), &Reference::uid);
    return uids;
}

}  // namespace kv2
