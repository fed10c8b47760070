// What the process does and holds, seen from outside the code that is measured.
#pragma once

#include <cstdint>
#include <span>

namespace kv2::bench {

/// Counts the calls that any thread makes to the C library for memory, while it lives: the program defines those
/// functions itself. Only one at a time. Without one they count nothing, so that threads do not contend for a counter
/// while they are timed.
class MemoryProbe {
public:
    struct Counts {
        uint64_t allocations = 0;
        int64_t heapBytes = 0;  ///< allocated less freed
        uint64_t mappings = 0;
        uint64_t memfds = 0;
    };

    MemoryProbe();
    ~MemoryProbe();
    MemoryProbe(const MemoryProbe&) = delete;
    MemoryProbe& operator=(const MemoryProbe&) = delete;

    Counts counts() const;
};

/// How many pages were ever read or written through `mapping`, by the page table.
uint64_t pagesTouched(std::span<const uint8_t> mapping);

int64_t residentBytes();
int64_t openDescriptors();
// How often threads have gone to sleep: all of the process, or all but the caller's.
int64_t sleepsOfAllThreads();
int64_t sleepsOfOtherThreads();

}  // namespace kv2::bench
