// Which of the process's descriptors are the device's. Looking one up takes no lock that another descriptor shares.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Emulator.h"

namespace kv2::emulator {

/// What a descriptor of the device stands for. The descriptor table and the ioctls under way share it.
class File {
public:
    virtual ~File() = default;

    /// The errno, or 0. The argument is not null if the request has one.
    virtual int ioctl(uint32_t request, void* argument) = 0;
    /// Runs while the descriptor is still open; afterwards its number is no longer this file's to use.
    virtual void close() {}
};

/// What `poll` has to report for a session. It takes no lock: the thread sanitizer, which calls our `poll` from its
/// own, does not see locks in there.
class Readiness {
public:
    /// True when a poller sleeps that must now be woken, by a write to the descriptor.
    bool publish(uint32_t events);
    uint32_t events() const { return mEvents; }

    /// One poller at a time can be woken; false for any other.
    bool startListening(uint32_t events);
    void stopListening();

private:
    std::atomic<uint32_t> mEvents = 0;
    std::atomic<uint32_t> mWanted = 0;
    std::atomic<bool> mHasListener = false;
};

/// The entry of one descriptor number. It lasts as long as the process, whatever is opened and closed under it.
class alignas(64) Descriptor {
public:
    /// Null when the number is not the device's just now.
    static Descriptor* Find(int fd);
    /// A new eventfd for `attach`, with its entry; null and errno on failure.
    static Descriptor* Open(int& fd, bool closeOnExec);
    /// Opens a descriptor for a file that is not polled; -1 and errno on failure.
    static int Install(std::shared_ptr<File> file, bool closeOnExec);
    static Counts TotalCounts();

    void attach(std::shared_ptr<File> file, bool isSession);
    /// Null if somebody else was quicker.
    std::shared_ptr<File> detach();
    std::shared_ptr<File> file();
    bool isSession() const { return mRole == Role::DeviceSession; }

    Readiness readiness;
    // Counted here so that sessions share no cache line.
    std::atomic<uint64_t> ioctls = 0;
    std::atomic<uint64_t> polls = 0;

private:
    enum class Role : uint8_t { Foreign, DeviceSession, Other };

    std::atomic<Role> mRole = Role::Foreign;
    std::mutex mMutex;
    std::shared_ptr<File> mFile;  ///< guarded by mMutex
};

/// The file behind a descriptor, if it is of that class.
template <typename T>
std::shared_ptr<T> fileOf(int fd) {
    Descriptor* descriptor = Descriptor::Find(fd);
    return descriptor ? std::dynamic_pointer_cast<T>(descriptor->file()) : nullptr;
}

}  // namespace kv2::emulator
