#include "Descriptors.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

namespace kv2::emulator {
namespace {

constexpr size_t kPageEntries = 256;
constexpr size_t kPages = 4096;

using Page = std::array<Descriptor, kPageEntries>;

/// Pages are made on demand and never freed: `close` is called before and after every constructor and destructor.
constinit std::array<std::atomic<Page*>, kPages> gPages{};

/// A forked child has none of the sessions' threads, so to it their descriptors are plain eventfds.
void forgetAll() {
    for (std::atomic<Page*>& page : gPages) page = nullptr;
}

Page& pageAt(size_t number) {
    [[maybe_unused]] static const int kRegistered = pthread_atfork(nullptr, nullptr, forgetAll);
    Page* page = gPages[number];
    if (page) return *page;
    auto fresh = std::make_unique<Page>();
    return gPages[number].compare_exchange_strong(page, fresh.get()) ? *fresh.release() : *page;
}

}  // namespace

bool Readiness::publish(uint32_t events) {
    if (events == mEvents.load(std::memory_order_relaxed)) return false;
    mEvents = events;
    return (mWanted & events) != 0 && mWanted.exchange(0) != 0;
}

bool Readiness::startListening(uint32_t events) {
    if (mHasListener.exchange(true)) return false;
    mWanted = events;
    return true;
}

void Readiness::stopListening() {
    mWanted = 0;
    mHasListener = false;
}

Descriptor* Descriptor::Find(int fd) {
    const auto number = static_cast<size_t>(fd);
    Page* page = number < kPages * kPageEntries ? gPages[number / kPageEntries].load() : nullptr;
    if (!page) return nullptr;
    Descriptor& descriptor = (*page)[number % kPageEntries];
    return descriptor.mRole == Role::Foreign ? nullptr : &descriptor;
}

Descriptor* Descriptor::Open(int& fd, bool closeOnExec) {
    fd = eventfd(0, EFD_NONBLOCK | (closeOnExec ? EFD_CLOEXEC : 0));
    if (fd < 0) return nullptr;
    const auto number = static_cast<size_t>(fd);
    if (number < kPages * kPageEntries) return &pageAt(number / kPageEntries)[number % kPageEntries];
    ::close(std::exchange(fd, -1));
    errno = EMFILE;
    return nullptr;
}

int Descriptor::Install(std::shared_ptr<File> file, bool closeOnExec) {
    int fd = -1;
    if (Descriptor* descriptor = Open(fd, closeOnExec)) descriptor->attach(std::move(file), false);
    return fd;
}

Counts Descriptor::TotalCounts() {
    Counts counts;
    for (const Page* page : gPages) {
        if (!page) continue;
        for (const Descriptor& descriptor : *page) {
            counts.ioctls += descriptor.ioctls;
            counts.polls += descriptor.polls;
        }
    }
    return counts;
}

void Descriptor::attach(std::shared_ptr<File> file, bool isSession) {
    // The number's previous file is still here if it was closed behind our back, by close_range for example.
    if (const std::shared_ptr<File> stale = detach()) stale->close();
    readiness.publish(0);
    const std::lock_guard lock(mMutex);
    mFile = std::move(file);
    mRole = isSession ? Role::DeviceSession : Role::Other;
}

std::shared_ptr<File> Descriptor::detach() {
    const std::lock_guard lock(mMutex);
    mRole = Role::Foreign;
    return std::move(mFile);
}

std::shared_ptr<File> Descriptor::file() {
    const std::lock_guard lock(mMutex);
    return mFile;
}

}  // namespace kv2::emulator
