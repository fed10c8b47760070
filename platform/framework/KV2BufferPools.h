// Pools of buffers. A buffer's memory, with its mapping, returns to its pool when the last holder lets go, so in
// steady state nothing is allocated or mapped. Buffers may outlive their pool. Any thread may call a pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "KV2Buffer.h"
#include "KV2Status.h"
#include "Mutex.h"

namespace kv2 {

/// Who will touch a pool's buffers. All memory is alike here, so the pools only record it.
struct BufferUsage {
    static constexpr uint64_t CpuRead = 0x1;
    static constexpr uint64_t Protected = 0x2;
    static constexpr uint64_t Texture = 0x100;
    static constexpr uint64_t Composer = 0x200;
    static constexpr uint64_t ProtectedCarveout = 0x400;
    static constexpr uint64_t VideoEncoder = 0x10000;
    static constexpr uint64_t VideoDecoder = 0x400000;
    static constexpr uint64_t Uncached = 0x20000000;
    static constexpr uint64_t DecodedFrame = uint64_t{1} << 52;
};

class MemoryStore;

class KV2LinearBufferPool {
public:
    KV2LinearBufferPool();
    virtual ~KV2LinearBufferPool();

    /// For the buffers handed out from now on.
    virtual void setBufferSize(uint32_t bytes);
    virtual void setUsage(uint64_t usage);
    /// KV2_NO_INIT before a size is set, KV2_NO_MEMORY when the system refuses.
    virtual KV2Status allocate(std::shared_ptr<KV2Buffer>* buffer);

    uint32_t bufferSize() const;
    uint64_t usage() const;

private:
    const std::shared_ptr<MemoryStore> mStore;
};

/// Frames of one size and format, and never more of them than its limit.
class KV2GraphicBufferPool {
public:
    struct Dimensions {
        uint32_t width = 0;
        uint32_t height = 0;
        bool operator==(const Dimensions&) const = default;
    };
    struct Counts {
        size_t held = 0;        ///< kept as references
        size_t prefetched = 0;  ///< ready to be handed out
    };

    /// Room for a full output queue, all references, and a host that keeps as many again.
    static constexpr size_t kDefaultLimit = 96;
    static constexpr std::chrono::milliseconds kDefaultTimeout{10};

    explicit KV2GraphicBufferPool(size_t limit = kDefaultLimit, std::chrono::milliseconds timeout = kDefaultTimeout);
    virtual ~KV2GraphicBufferPool();

    virtual void setDimensions(Dimensions dimensions);
    virtual Dimensions dimensions() const;
    virtual void setPixelFormat(uint32_t format);
    virtual uint32_t pixelFormat() const;
    virtual void setUsage(uint64_t usage);

    /// KV2_NO_INIT without a usable size and format; KV2_TIMED_OUT when all buffers are out and none comes back in
    /// time; KV2_NO_MEMORY when the system refuses. A pool whose buffers return through a display may also answer
    /// KV2_REFERENCED.
    virtual KV2Status fetch(std::shared_ptr<KV2Buffer>* buffer);

    /// Keeps a buffer from being handed out again until it is released.
    virtual void holdReference(uint64_t uid, std::shared_ptr<KV2Buffer> buffer);
    virtual void releaseReference(uint64_t uid);
    /// Frees the prefetched buffers.
    virtual void flush();
    virtual Counts counts() const;
    virtual std::vector<uint64_t> heldReferences() const;

    uint64_t usage() const;

private:
    struct Reference {
        uint64_t uid;
        std::shared_ptr<KV2Buffer> buffer;
    };

    void setGeometry(uint32_t format, Dimensions dimensions) REQUIRES(mLock);

    const std::shared_ptr<MemoryStore> mStore;
    mutable Mutex mLock;
    KV2Buffer::Graphic::Geometry mGeometry GUARDED_BY(mLock);
    std::vector<Reference> mReferences GUARDED_BY(mLock);
};

}  // namespace kv2
