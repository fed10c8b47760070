#include "Probes.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "KV2Utils.h"
#include "UniqueFd.h"

namespace kv2::bench {
namespace {

std::atomic<bool> gIsCounting;
std::atomic<uint64_t> gAllocations;
std::atomic<int64_t> gHeapBytes;
std::atomic<uint64_t> gMappings;
std::atomic<uint64_t> gMemfds;

void* noteAllocated(void* block) {
    if (!gIsCounting) return block;
    ++gAllocations;
    gHeapBytes += static_cast<int64_t>(malloc_usable_size(block));
    return block;
}

void* noteFreed(void* block) {
    if (gIsCounting) gHeapBytes -= static_cast<int64_t>(malloc_usable_size(block));
    return block;
}

int64_t sleepsOf(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_nvcsw;
}

template <class Function>
Function* nextDefinition(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

MemoryProbe::MemoryProbe() {
    gAllocations = gMappings = gMemfds = 0;
    gHeapBytes = 0;
    gIsCounting = true;
}

MemoryProbe::~MemoryProbe() {
    gIsCounting = false;
}

MemoryProbe::Counts MemoryProbe::counts() const {
    return {gAllocations, gHeapBytes, gMappings, gMemfds};
}

uint64_t pagesTouched(std::span<const uint8_t> mapping) {
    constexpr uint64_t kPresent = uint64_t{1} << 63;
    static const UniqueFd pageTable(open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC));
    const size_t pageSize = getpagesize();

    std::vector<uint64_t> entries(divideRoundingUp(mapping.size(), pageSize));
    const auto size = static_cast<ssize_t>(entries.size() * sizeof(uint64_t));
    const auto place = static_cast<off_t>(reinterpret_cast<uintptr_t>(mapping.data()) / pageSize * sizeof(uint64_t));
    if (pread(pageTable.get(), entries.data(), size, place) != size) throw std::runtime_error("no page table to read");
    return std::ranges::count_if(entries, [](uint64_t entry) { return (entry & kPresent) != 0; });
}

int64_t residentBytes() {
    // Unlike statm, this is counted and not estimated.
    std::ifstream summary("/proc/self/smaps_rollup");
    for (std::string word; summary >> word;) {
        if (int64_t kibibytes = 0; word == "Rss:" && summary >> kibibytes) return kibibytes * 1024;
    }
    throw std::runtime_error("no resident size to read");
}

int64_t openDescriptors() {
    return std::ranges::distance(std::filesystem::directory_iterator("/proc/self/fd"));
}

int64_t sleepsOfAllThreads() {
    return sleepsOf(RUSAGE_SELF);
}

int64_t sleepsOfOtherThreads() {
    return sleepsOf(RUSAGE_SELF) - sleepsOf(RUSAGE_THREAD);
}

}  // namespace kv2::bench

using namespace kv2::bench;

extern "C" {

// The allocator's own entries: dlsym allocates, so it cannot be asked for these.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);

void* malloc(size_t size) noexcept {
    return noteAllocated(__libc_malloc(size));
}

void* calloc(size_t count, size_t size) noexcept {
    return noteAllocated(__libc_calloc(count, size));
}

void* realloc(void* block, size_t size) noexcept {
    return noteAllocated(__libc_realloc(noteFreed(block), size));
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    return noteAllocated(__libc_memalign(alignment, size));
}

int posix_memalign(void** block, size_t alignment, size_t size) noexcept {
    *block = aligned_alloc(alignment, size);
    return *block != nullptr ? 0 : ENOMEM;
}

void free(void* block) noexcept {
    __libc_free(noteFreed(block));
}

void* mmap(void* address, size_t size, int protection, int flags, int fd, off_t offset) noexcept {
    static auto* const next = nextDefinition<decltype(mmap)>("mmap");
    if (gIsCounting) ++gMappings;
    return next(address, size, protection, flags, fd, offset);
}

int memfd_create(const char* name, unsigned flags) noexcept {
    static auto* const next = nextDefinition<decltype(memfd_create)>("memfd_create");
    if (gIsCounting) ++gMemfds;
    return next(name, flags);
}

}  // extern "C"
