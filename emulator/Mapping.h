#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kv2::emulator {

/// The whole of a client's DMA buffer in our address space. Like the kernel's reference, it keeps the memory alive
/// when the client closes its descriptor.
class Mapping {
public:
    explicit Mapping(std::span<uint8_t> bytes) : mBytes(bytes) {}
    ~Mapping();
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    std::span<uint8_t> bytes() const { return mBytes; }

private:
    std::span<uint8_t> mBytes;
};

/// The buffers that one queue saw last, so that each is mapped once under whatever descriptor or index it returns.
class MappingCache {
public:
    /// To be called ahead of every `close` in the process. Until the next one, a descriptor is taken to stand for the
    /// same memory, since asking the system would be half of what a frame costs. A `dup2` over it goes unnoticed.
    static void NoteClose();

    /// Null for a descriptor that is no DMA buffer. `length` is what the client says of it, or 0.
    std::shared_ptr<Mapping> map(int fd, uint32_t length, bool writable);
    void clear() { mEntries.clear(); }

private:
    struct Identity {
        ino_t inode;
        dev_t device;
        off_t size;

        bool operator==(const Identity&) const = default;
    };
    struct Entry {
        Identity identity;
        std::shared_ptr<Mapping> mapping;
        uint64_t lastUse = 0;
        int fd = -1;
        uint64_t closes = 0;  ///< how many there had been when `fd` was seen to stand for it
    };

    Entry* identify(int fd, bool writable);

    std::vector<Entry> mEntries;
    uint64_t mUses = 0;
};

}  // namespace kv2::emulator
