/*
 * Lends each client buffer an index for as long as the device holds it. Storing moves an index
 * from the free list into an entry, and popping or releasing moves it back, so an index is in just
 * one of the two lists whenever the lock is free. A buffer listed ahead of its queueing is held
 * back from the dequeuing side until markQueued, or its removal, ends the wait. One mutex guards
 * both lists and the granted counts.
 */
#include "BufferList.h"

#include <algorithm>
#include <chrono>

namespace kv2 {

// Members are initialised in the order of their declaration, so mInstanceName has to stay declared
// before mLog, which takes its characters.
BufferList::BufferList(const std::string& listName, int count, std::string instanceName)
    : mListName(listName),
      mInstanceName(std::move(instanceName)),
      mLog{"KV2V4L2PollThread", mInstanceName.c_str()},
      mGrantedFrames(count),
      mGrantedMetadata(count) {
    // Filled downwards because indices are taken from the back: a count of 3 gives 2, 1, 0, and 0
    // is used first.
    for (int index = count - 1; index >= 0; --index) mFreeIndices.push_back(index);
    mEntries.reserve(mFreeIndices.size());
}

// A lower count leaves the entries already listed alone. Free indices beyond it stay in the free
// list, passed over until the count rises again.
void BufferList::setGranted(Queue queue, int count) {
    MutexLock lock(mLock);
    (queue == Queue::Frames ? mGrantedFrames : mGrantedMetadata) = count;
}

KV2Status BufferList::store(const std::shared_ptr<KV2Buffer>& buffer, int& index, Callback onStored) {
    MutexLock lock(mLock);
    RETURN_IF_ERROR(storeLocked(buffer, index, true));
    onStored();
    return KV2_OK;
}

KV2Status BufferList::storeToQueue(const std::shared_ptr<KV2Buffer>& buffer, int& index) {
    MutexLock lock(mLock);
    return storeLocked(buffer, index, false);
}

void BufferList::markQueued(int index) {
    MutexLock lock(mLock);
    const auto entry = std::ranges::find(mEntries, index, &Entry::index);
    // The entry may be gone by now, for releaseAll can empty the list while the host is still
    // queueing.
    if (entry != mEntries.end()) entry->queued = true;
    mQueueingEnded.notify_all();
}

KV2Status BufferList::storeLocked(const std::shared_ptr<KV2Buffer>& buffer, int& index, bool queued) {
    logSizes("store");
    // The device would refuse any other index when it is queued.
    const int granted = std::min(mGrantedFrames, mGrantedMetadata);
    // Searches from the back. With 3, 2, 0, 5 free and 4 granted, 5 is passed over and 0 is taken.
    const auto free =
        std::find_if(mFreeIndices.rbegin(), mFreeIndices.rend(), [granted](int each) { return each < granted; });
    if (free == mFreeIndices.rend()) {
        index = -1;
        return KV2_FAIL(mLog, KV2_ERROR, "BufferList:store: [%s] No free index available", mListName.c_str());
    }
    index = *free;
    // A reverse iterator's base lies one element further on, so the next one's base is the element
    // found. The index is copied first because erasing invalidates the iterator.
    mFreeIndices.erase(std::next(free).base());
    mEntries.push_back({index, buffer, queued});
    return KV2_OK;
}

// Does not wait for queueing to end, so it can also take back a buffer whose queueing failed.
KV2Status BufferList::pop(int index, std::shared_ptr<KV2Buffer>& buffer, Callback onPopped) {
    buffer.reset();
    MutexLock lock(mLock);
    const auto entry = lookUp(index, "pop");
    if (entry == mEntries.end()) return KV2_ERROR;
    popLocked(entry, buffer, onPopped);
    return KV2_OK;
}

KV2Status BufferList::takeDequeued(int index, std::shared_ptr<KV2Buffer>& buffer) {
    buffer.reset();
    MutexLock lock(mLock);
    const auto entry = lookUpQueued(lock, index, "pop");
    if (entry == mEntries.end()) return KV2_ERROR;
    popLocked(entry, buffer, kNothing);
    return KV2_OK;
}

KV2Status BufferList::findQueued(int index, std::shared_ptr<KV2Buffer>& buffer) {
    buffer.reset();
    MutexLock lock(mLock);
    const auto entry = lookUpQueued(lock, index, "find");
    if (entry == mEntries.end()) return KV2_ERROR;
    buffer = entry->buffer;
    return KV2_OK;
}

// Not for long, and never for ever: the host's thread has only the buffer's tunings and ioctls left, takes no lock of
// the waiting thread's meanwhile, and marks the entry queued or pops it whatever they answer.
std::vector<BufferList::Entry>::iterator BufferList::lookUpQueued(MutexLock& lock, int index, const char* operation) {
    // Waiting gives up the lock, and entries may move meanwhile. The index is therefore looked up
    // afresh on each wake-up, and no iterator is kept across the wait. A missing entry ends the
    // wait too.
    mQueueingEnded.wait(lock, [&]() REQUIRES(mLock) {
        const auto entry = std::ranges::find(mEntries, index, &Entry::index);
        return entry == mEntries.end() || entry->queued;
    });
    return lookUp(index, operation);
}

void BufferList::popLocked(std::vector<Entry>::iterator entry, std::shared_ptr<KV2Buffer>& buffer, Callback onPopped) {
    const int index = entry->index;
    // A dequeue may be waiting for the end of this one's queueing, which has failed.
    if (!entry->queued) mQueueingEnded.notify_all();
    buffer = std::move(entry->buffer);
    onPopped();
    mEntries.erase(entry);
    // Goes to the back, so the index is the first candidate for the next store.
    mFreeIndices.push_back(index);
    logSizes("pop");
    if (mEntries.empty()) {
        KV2_LOGV(mLog, "BufferList:pop: [%s] list is emptied..", mListName.c_str());
        mEmptied.notify_one();
    }
}

KV2Status BufferList::find(int index, std::shared_ptr<KV2Buffer>& buffer) {
    buffer.reset();
    MutexLock lock(mLock);
    const auto entry = lookUp(index, "find");
    if (entry == mEntries.end()) return KV2_ERROR;
    buffer = entry->buffer;
    return KV2_OK;
}

KV2Status BufferList::releaseAll(const std::shared_ptr<KV2Codec::InputBuffersDroppedInfo>& dropped,
                                 Callback onReleased) {
    MutexLock lock(mLock);
    logSizes("releaseAll");
    for (const Entry& entry : mEntries) {
        if (dropped) dropped->frameIndices.push_back(entry.buffer->inputIndex());
        dropFences(entry);
        onReleased();
        // Goes to the front, behind the indices already free. With 2 free and entries 0 and 1, the
        // list becomes 1, 0, 2, so 2 is used next, then 0, then 1.
        mFreeIndices.insert(mFreeIndices.begin(), entry.index);
        KV2_LOGV(mLog, "BufferList:releaseAll: [%s] release idx %2d", mListName.c_str(), entry.index);
    }
    mEntries.clear();
    // Wakes those waiting for an entry that has just gone, so that they return an error instead of
    // waiting on.
    mQueueingEnded.notify_all();
    return KV2_OK;
}

size_t BufferList::listDepth() {
    MutexLock lock(mLock);
    return mEntries.size();
}

void BufferList::withDepth(FunctionRef<void(size_t, size_t)> use) {
    MutexLock lock(mLock);
    // Both queues must have granted an index, hence the smaller count. A negative one becomes 0
    // before the cast, which would turn it into a huge number.
    use(mEntries.size(), static_cast<size_t>(std::max(std::min(mGrantedFrames, mGrantedMetadata), 0)));
}

KV2Status BufferList::waitUntilEmpty(unsigned int timeoutMs) {
    MutexLock lock(mLock);
    // Another thread may store a buffer before this one has the lock again, so the list is checked
    // after each wake-up. Each round waits up to the full time.
    while (!mEntries.empty()) {
        // releaseAll does not signal, so the list may be empty after a time-out.
        const auto result = mEmptied.wait_for(lock, std::chrono::milliseconds(timeoutMs));
        if (result == std::cv_status::timeout && !mEntries.empty()) {
            return KV2_FAIL(mLog, KV2_TIMED_OUT,
                            "BufferList::waitUntilEmpty: [%s] Timed out waiting for all bufs to be freed !",
                            mListName.c_str());
        }
    }
    return KV2_OK;
}

std::vector<BufferList::Entry>::iterator BufferList::lookUp(int index, const char* operation) {
    const auto entry = std::ranges::find(mEntries, index, &Entry::index);
    // An empty list is no surprise: a stream-off can overtake a dequeue.
    if (entry == mEntries.end() && !mEntries.empty()) {
        KV2_LOGE(mLog, "BufferList::%s: [%s] could not find stashed buffer for id=%d !", operation, mListName.c_str(),
                 index);
    }
    return entry;
}

void BufferList::dropFences(const Entry& entry) const {
    // A fenced buffer is already the host's, which may be waiting on these very descriptors.
    if (entry.buffer->isFencedBuffer()) return;
    const auto fences = entry.buffer->outputFenceFd();
    if (!fences || fences->fds.empty()) return;

    KV2_LOGD(mLog, "BufferList:releaseAll: [%s] undestroyed num of fence fd: %d for idx=%u", mListName.c_str(),
             static_cast<int>(fences->fds.size()), entry.index);
    // Sets a new, empty holder and leaves the old one as it is, since others may share it.
    entry.buffer->setOutputFenceFd(std::make_shared<OutputFenceHolder>());
}

void BufferList::logSizes(const char* operation) const {
    KV2_LOGV(mLog, "BufferList:%s: [%s] list-size=%zu free-size=%zu", operation, mListName.c_str(), mEntries.size(),
             mFreeIndices.size());
}

}  // namespace kv2
