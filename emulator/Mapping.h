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
    /// Null for a descriptor that is no DMA buffer.
    std::shared_ptr<Mapping> map(int fd, bool writable);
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
        uint64_t lastUse;
        std::shared_ptr<Mapping> mapping;
    };

    std::vector<Entry> mEntries;
    uint64_t mUses = 0;
};

}  // namespace kv2::emulator
