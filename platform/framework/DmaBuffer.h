#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "Mutex.h"
#include "UniqueFd.h"

namespace kv2 {

/// Memory that a device can be given by descriptor: here a memfd. Any thread may use it.
class DmaBuffer {
public:
    /// Null when the system refuses.
    static std::unique_ptr<DmaBuffer> Allocate(uint32_t size);

    DmaBuffer(UniqueFd fd, uint32_t size);
    ~DmaBuffer();

    int fd() const { return mFd.get(); }
    uint32_t size() const { return mSize; }
    /// Never 0, and never that of another buffer of the process.
    uint64_t uid() const { return mUid; }

    /// Maps the memory at the first call and keeps the mapping. Empty on failure.
    std::span<uint8_t> map();

private:
    const UniqueFd mFd;
    const uint32_t mSize;
    const uint64_t mUid;
    Mutex mLock;
    std::span<uint8_t> mMapping GUARDED_BY(mLock);
};

}  // namespace kv2
