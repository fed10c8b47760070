#include "Mapping.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include "Harness.h"

namespace kv2::emulator {
namespace {

/// A full queue, and some more that the client holds meanwhile.
constexpr size_t kMaxEntries = kZdrvMaxBuffers + 16;

constinit std::atomic<uint64_t> gCloses = 0;

}  // namespace

Mapping::~Mapping() {
    munmap(mBytes.data(), mBytes.size());
}

void MappingCache::NoteClose() {
    // Relaxed, or every `close` would order threads for the thread sanitizer and hide a client's races.
    gCloses.fetch_add(1, std::memory_order_relaxed);
}

std::shared_ptr<Mapping> MappingCache::map(int fd, uint32_t length, bool writable) {
    const uint64_t closes = gCloses.load(std::memory_order_relaxed);
    const auto unchanged = std::ranges::find_if(mEntries, [&](const Entry& entry) {
        return entry.fd == fd && entry.closes == closes && entry.identity.size == length;
    });
    Entry* entry = unchanged != mEntries.end() ? &*unchanged : identify(fd, writable);
    if (!entry) return nullptr;
    entry->lastUse = ++mUses;
    entry->fd = fd;
    entry->closes = closes;
    return entry->mapping;
}

MappingCache::Entry* MappingCache::identify(int fd, bool writable) {
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > UINT32_MAX) return nullptr;

    const Identity identity{status.st_ino, status.st_dev, status.st_size};
    const auto known = std::ranges::find(mEntries, identity, &Entry::identity);
    if (known != mEntries.end()) return &*known;

    const auto size = static_cast<size_t>(status.st_size);
    void* address = mmap(nullptr, size, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) return nullptr;
    harness().noteMapping();
    if (mEntries.size() == kMaxEntries) mEntries.erase(std::ranges::min_element(mEntries, {}, &Entry::lastUse));
    mEntries.push_back({identity, std::make_shared<Mapping>(std::span(static_cast<uint8_t*>(address), size))});
    return &mEntries.back();
}

}  // namespace kv2::emulator
