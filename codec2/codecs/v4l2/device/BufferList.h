#pragma once

#include <condition_variable>
#include <memory>
#include <string>
#include <vector>

#include "FunctionRef.h"
#include "KV2Buffer.h"
#include "KV2Codec.h"
#include "KV2Log.h"
#include "Mutex.h"

namespace kv2 {

/// The client buffers that the driver holds on one queue, by the V4L2 index under which each was queued.
///
/// The component and its driver share it, and any thread may call it. Callbacks run under the list's lock, so that
/// what they count changes together with the list; they must not call the list.
class BufferList {
public:
    using Callback = FunctionRef<void()>;
    /// A frame goes to the device with the metadata buffer of its own index, and the device grants the buffers of
    /// the two queues apart.
    enum class Queue { Frames, Metadata };

    BufferList(const std::string& listName, int count, std::string instanceName);

    /// The device holds only so many buffers on that queue, by its answer to a request for them: indices from
    /// `count` on are no longer handed out. At first every index of the list is taken as granted.
    void setGranted(Queue queue, int count);

    /// Gives the buffer the granted index that was popped last, or else the one that has been free longest. KV2_ERROR
    /// (and index -1) when none is free.
    KV2Status store(const std::shared_ptr<KV2Buffer>& buffer, int& index, Callback onStored = kNothing);
    /// As store, for a buffer that is listed before it is queued: until markQueued, takeDequeued waits for it.
    KV2Status storeToQueue(const std::shared_ptr<KV2Buffer>& buffer, int& index);
    void markQueued(int index);

    /// KV2_ERROR (and no buffer) when the index is not stored.
    KV2Status pop(int index, std::shared_ptr<KV2Buffer>& buffer, Callback onPopped = kNothing);
    /// Pops the buffer that the device gave back under the index. A device that names another buffer's index may name
    /// one that is still being queued: that one is waited for, and taken only if its queueing succeeded.
    KV2Status takeDequeued(int index, std::shared_ptr<KV2Buffer>& buffer);
    /// Finds the buffer that the device names, waiting as takeDequeued does.
    KV2Status findQueued(int index, std::shared_ptr<KV2Buffer>& buffer);
    KV2Status find(int index, std::shared_ptr<KV2Buffer>& buffer);

    /// Empties the list, oldest buffer first, and notes each one's input index in `dropped` if that is given.
    KV2Status releaseAll(const std::shared_ptr<KV2Codec::InputBuffersDroppedInfo>& dropped,
                         Callback onReleased = kNothing);

    size_t listDepth();
    /// Calls `use` with the depth and the number of indices granted on both queues, which stay true until it returns.
    void withDepth(FunctionRef<void(size_t depth, size_t granted)> use);

    /// KV2_OK, or KV2_TIMED_OUT.
    KV2Status waitUntilEmpty(unsigned int timeoutMs);

private:
    struct Entry {
        int index;
        std::shared_ptr<KV2Buffer> buffer;
        bool queued = true;  ///< false while the host is still queueing it
    };

    static constexpr auto kNothing = [] {};

    std::vector<Entry>::iterator lookUp(int index, const char* operation) REQUIRES(mLock);
    /// Waits while the entry of the index is still being queued.
    std::vector<Entry>::iterator lookUpQueued(MutexLock& lock, int index, const char* operation) REQUIRES(mLock);
    KV2Status storeLocked(const std::shared_ptr<KV2Buffer>& buffer, int& index, bool queued) REQUIRES(mLock);
    void popLocked(std::vector<Entry>::iterator entry, std::shared_ptr<KV2Buffer>& buffer, Callback onPopped)
        REQUIRES(mLock);
    void dropFences(const Entry& entry) const;
    void logSizes(const char* operation) const REQUIRES(mLock);

    const std::string mListName;
    const std::string mInstanceName;
    const Logger mLog;

    Mutex mLock;
    std::condition_variable mEmptied;
    std::condition_variable mQueueingEnded;
    // Both have room for every index from the start.
    std::vector<Entry> mEntries GUARDED_BY(mLock);    ///< oldest first
    std::vector<int> mFreeIndices GUARDED_BY(mLock);  ///< the next to be used is last
    int mGrantedFrames GUARDED_BY(mLock);
    int mGrantedMetadata GUARDED_BY(mLock);
};

}  // namespace kv2
