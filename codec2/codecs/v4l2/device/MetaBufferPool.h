#pragma once

#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "C2Param.h"
#include "FunctionRef.h"
#include "KV2Buffer.h"
#include "KV2BufferPools.h"
#include "KV2Log.h"
#include "Mutex.h"

namespace kv2 {

/// The metadata buffers of one queue, each allocated and mapped once and then recycled.
///
/// The component and its driver share it, and any thread may call it. Callbacks run under the pool's lock and must
/// not call the pool. A frame's index is free a little earlier than its metadata buffer, so two buffers can serve one
/// index; an operation then means the older. Those that take an index answer KV2_NOT_FOUND when no buffer serves it.
class MetaBufferPool {
public:
    using Infos = std::vector<std::shared_ptr<C2Info>>;
    using Fill = FunctionRef<void(const std::shared_ptr<KV2Buffer>&, KV2Buffer::Mapping&)>;

    explicit MetaBufferPool(std::string name);
    ~MetaBufferPool();

    /// Destroys every buffer of the previous pool, in use or not.
    KV2Status setBufferPool(std::unique_ptr<KV2LinearBufferPool> pool);

    /// Lets `fill` write a zeroed buffer, which serves `index` from then on. KV2_NO_INIT before setBufferPool,
    /// KV2_NO_MEMORY when no buffer can be had.
    KV2Status fetch(int index, Fill fill);
    KV2Status release(int index);
    /// Undoes the latest fetch for the index, where release would take an older buffer that the driver has filled.
    KV2Status cancel(int index);

    // A queue cannot give back one buffer alone: when a frame is refused after its metadata buffer, the driver keeps
    // that buffer until the next frame of the index, whose metadata is then written into it. A stream-off, which
    // returns every buffer, ends that with releaseAll.

    /// The driver has taken the latest buffer of the index and reads `queuedSize` bytes of it (0: all of them); its
    /// frame has not followed yet.
    KV2Status markUnpaired(int index, uint32_t queuedSize);
    /// Lets `fill` write a zeroed buffer that waits for a frame of the index, limited to what the driver reads.
    /// KV2_NOT_FOUND when none does.
    KV2Status refillUnpaired(int index, FunctionRef<void(std::span<uint8_t>)> fill);
    /// The frame of the index has followed its metadata buffer.
    KV2Status markPaired(int index);

    KV2Status releaseAll();

    KV2Status extract(int index, FunctionRef<void(const KV2Buffer::Mapping&)> read);
    /// Replaces the buffer's infos, unless `infos` is empty.
    KV2Status storeInfos(int index, const Infos& infos);
    /// Appends the buffer's infos.
    KV2Status getInfos(int index, Infos* infos);

    /// Notes that the driver has returned the buffer; KV2_ERROR when no buffer serves the index.
    KV2Status setDequeuedFlag(int index);
    bool getDequeuedFlag(int index);

private:
    struct MetaBuffer {
        int index = -1;
        std::shared_ptr<KV2Buffer> buffer;
        KV2Buffer::Mapping mapping;
        bool dequeued = false;
        /// While the driver holds the buffer without its frame: the bytes that it reads.
        std::optional<uint32_t> unpairedSize;
        Infos infos;
    };
    using Entries = std::list<MetaBuffer>;

    KV2Status allocate() REQUIRES(mLock);
    Entries::iterator findActive(int index) REQUIRES(mLock);
    Entries::iterator findUnpaired(int index) REQUIRES(mLock);
    void recycle(Entries::iterator entry) REQUIRES(mLock);

    const std::string mName;
    const Logger mLog;

    Mutex mLock;
    std::unique_ptr<KV2LinearBufferPool> mPool GUARDED_BY(mLock);
    // Oldest first. Entries are spliced from one to the other, which allocates nothing.
    Entries mActive GUARDED_BY(mLock);
    Entries mFree GUARDED_BY(mLock);
};

}  // namespace kv2
