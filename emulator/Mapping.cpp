#include "Mapping.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>

#include "Harness.h"

namespace kv2::emulator {
namespace {

/// A full queue, and some more that the client holds meanwhile.
constexpr size_t kMaxEntries = kZdrvMaxBuffers + 16;

}  // namespace

Mapping::~Mapping() {
    munmap(mBytes.data(), mBytes.size());
}

std::shared_ptr<Mapping> MappingCache::map(int fd, bool writable) {
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > UINT32_MAX) return nullptr;

    const Identity identity{status.st_ino, status.st_dev, status.st_size};
    if (const auto known = std::ranges::find(mEntries, identity, &Entry::identity); known != mEntries.end()) {
        known->lastUse = ++mUses;
        return known->mapping;
    }

    const auto size = static_cast<size_t>(status.st_size);
    void* address = mmap(nullptr, size, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) return nullptr;
    harness().noteMapping();
    if (mEntries.size() == kMaxEntries) mEntries.erase(std::ranges::min_element(mEntries, {}, &Entry::lastUse));
    mEntries.push_back({identity, ++mUses, std::make_shared<Mapping>(std::span(static_cast<uint8_t*>(address), size))});
    return mEntries.back().mapping;
}

}  // namespace kv2::emulator
