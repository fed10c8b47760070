#include "DmaBuffer.h"

#include <sys/mman.h>

#include <atomic>

namespace kv2 {
namespace {

std::atomic<uint64_t> gNextUid = 1;

}  // namespace

std::unique_ptr<DmaBuffer> DmaBuffer::Allocate(uint32_t size) {
    if (size == 0) return nullptr;
    UniqueFd fd(memfd_create("kv2-buffer", MFD_CLOEXEC));
    if (!fd.valid() || ftruncate(fd.get(), size) != 0) return nullptr;
    return std::make_unique<DmaBuffer>(std::move(fd), size);
}

DmaBuffer::DmaBuffer(UniqueFd fd, uint32_t size) : mFd(std::move(fd)), mSize(size), mUid(gNextUid++) {}

DmaBuffer::~DmaBuffer() {
    if (!mMapping.empty()) munmap(mMapping.data(), mMapping.size());
}

std::span<uint8_t> DmaBuffer::map() {
    const MutexLock lock(mLock);
    if (mMapping.empty()) {
        void* address = mmap(nullptr, mSize, PROT_READ | PROT_WRITE, MAP_SHARED, mFd.get(), 0);
        if (address != MAP_FAILED) mMapping = {static_cast<uint8_t*>(address), mSize};
    }
    return mMapping;
}

}  // namespace kv2
