/*
 * Keeps metadata buffers in two lists, active and free, and moves entries between them so that
 * memory is reused. A fetch takes a free entry, or allocates one, has the caller fill it and
 * appends it to the active list; release, cancel and releaseAll send entries back. In between, an
 * entry carries its infos, a dequeued flag and, while its frame is outstanding, the size that may
 * be refilled. A pool has to be set before the first fetch.
 */
#include "MetaBufferPool.h"

#include <algorithm>
#include <cstring>

namespace kv2 {

MetaBufferPool::MetaBufferPool(std::string name) : mName(std::move(name)), mLog{"KV2V4L2PollThread", mName.c_str()} {}

MetaBufferPool::~MetaBufferPool() {
    KV2_LOGD(mLog, "NOTE: Total metadata buffers allocated: %u", static_cast<unsigned>(mActive.size() + mFree.size()));
}

KV2Status MetaBufferPool::setBufferPool(std::unique_ptr<KV2LinearBufferPool> pool) {
    MutexLock lock(mLock);
    mPool = std::move(pool);
    mFree.clear();
    mActive.clear();
    return KV2_OK;
}

KV2Status MetaBufferPool::fetch(int index, Fill fill) {
    MutexLock lock(mLock);
    // The pool grows only when nothing is free, so it holds no more buffers than were ever in use
    // at once. A failed allocation returns before any entry has changed.
    if (mFree.empty()) RETURN_IF_ERROR(allocate());

    MetaBuffer& entry = mFree.front();
    entry.index = index;
    std::memset(entry.mapping.data(), 0, entry.mapping.capacity());
    fill(entry.buffer, entry.mapping);
    // Appending keeps the active list in order of age, by which release and cancel tell two
    // buffers of one index apart.
    mActive.splice(mActive.end(), mFree, mFree.begin());
    return KV2_OK;
}

KV2Status MetaBufferPool::release(int index) {
    MutexLock lock(mLock);
    const auto entry = findActive(index);
    if (entry == mActive.end()) return KV2_NOT_FOUND;
    recycle(entry);
    return KV2_OK;
}

KV2Status MetaBufferPool::cancel(int index) {
    MutexLock lock(mLock);
    const auto newest = std::ranges::find(mActive.rbegin(), mActive.rend(), index, &MetaBuffer::index);
    if (newest == mActive.rend()) return KV2_NOT_FOUND;
    // A reverse iterator's base lies one element further on, so stepping back from it gives the
    // entry that was found.
    recycle(std::prev(newest.base()));
    return KV2_OK;
}

KV2Status MetaBufferPool::markUnpaired(int index, uint32_t queuedSize) {
    MutexLock lock(mLock);
    const auto newest = std::ranges::find(mActive.rbegin(), mActive.rend(), index, &MetaBuffer::index);
    if (newest == mActive.rend()) return KV2_NOT_FOUND;
    const uint32_t capacity = newest->mapping.capacity();
    // With a capacity of 4096, a queued size of 0 gives 4096, 1024 gives 1024 and 8192 gives 4096.
    // The cap keeps the span cut by refillUnpaired inside the mapping.
    newest->unpairedSize = queuedSize == 0 ? capacity : std::min(queuedSize, capacity);
    return KV2_OK;
}

KV2Status MetaBufferPool::refillUnpaired(int index, FunctionRef<void(std::span<uint8_t>)> fill) {
    MutexLock lock(mLock);
    const auto entry = findUnpaired(index);
    if (entry == mActive.end()) return KV2_NOT_FOUND;
    // The mark stays after a refill, so a frame that is refused once more can have its metadata
    // written again.
    std::memset(entry->mapping.data(), 0, entry->mapping.capacity());
    fill(entry->mapping.bytes().first(*entry->unpairedSize));
    return KV2_OK;
}

KV2Status MetaBufferPool::markPaired(int index) {
    MutexLock lock(mLock);
    const auto entry = findUnpaired(index);
    if (entry == mActive.end()) return KV2_NOT_FOUND;
    entry->unpairedSize.reset();
    return KV2_OK;
}

KV2Status MetaBufferPool::releaseAll() {
    MutexLock lock(mLock);
    while (!mActive.empty()) recycle(mActive.begin());
    return KV2_OK;
}

KV2Status MetaBufferPool::extract(int index, FunctionRef<void(const KV2Buffer::Mapping&)> read) {
    MutexLock lock(mLock);
    const auto entry = findActive(index);
    if (entry == mActive.end()) return KV2_NOT_FOUND;
    read(entry->mapping);
    return KV2_OK;
}

KV2Status MetaBufferPool::storeInfos(int index, const Infos& infos) {
    if (infos.empty()) return KV2_OK;
    MutexLock lock(mLock);
    const auto entry = findActive(index);
    if (entry == mActive.end()) return KV2_NOT_FOUND;
    entry->infos = infos;
    return KV2_OK;
}

KV2Status MetaBufferPool::getInfos(int index, Infos* infos) {
    if (infos == nullptr) return KV2_BAD_ARG;
    MutexLock lock(mLock);
    const auto entry = findActive(index);
    if (entry == mActive.end()) return KV2_NOT_FOUND;
    // The pointers are shared, so a change made through the caller's list also shows in the stored
    // infos.
    for (const auto& info : entry->infos) {
        if (info) infos->push_back(info);
    }
    return KV2_OK;
}

KV2Status MetaBufferPool::setDequeuedFlag(int index) {
    MutexLock lock(mLock);
    const auto entry = findActive(index);
    if (entry == mActive.end()) return KV2_ERROR;
    entry->dequeued = true;
    return KV2_OK;
}

bool MetaBufferPool::getDequeuedFlag(int index) {
    MutexLock lock(mLock);
    const auto entry = findActive(index);
    return entry != mActive.end() && entry->dequeued;
}

KV2Status MetaBufferPool::allocate() {
    if (!mPool) return KV2_NO_INIT;
    std::shared_ptr<KV2Buffer> buffer;
    if (mPool->allocate(&buffer) != KV2_OK || !buffer || buffer->linear() == nullptr) {
        return KV2_FAIL(mLog, KV2_NO_MEMORY, "Failed to allocate metadata buffer");
    }
    const KV2Buffer::Mapping mapping = buffer->linear()->map();
    if (!mapping.valid()) return KV2_NO_MEMORY;
    mFree.push_back({.buffer = std::move(buffer), .mapping = mapping});
    return KV2_OK;
}

MetaBufferPool::Entries::iterator MetaBufferPool::findActive(int index) {
    return std::ranges::find(mActive, index, &MetaBuffer::index);
}

// If index 3 has an older buffer whose frame has followed and a newer one still waiting,
// findActive gives the older and this gives the newer.
MetaBufferPool::Entries::iterator MetaBufferPool::findUnpaired(int index) {
    return std::ranges::find_if(
        mActive, [index](const MetaBuffer& entry) { return entry.index == index && entry.unpairedSize.has_value(); });
}

// The index and the bytes keep their old values: lookups search the active list only, and fetch
// overwrites both.
void MetaBufferPool::recycle(Entries::iterator entry) {
    entry->infos.clear();
    entry->dequeued = false;
    entry->unpairedSize.reset();
    mFree.splice(mFree.end(), mActive, entry);
}

}  // namespace kv2
