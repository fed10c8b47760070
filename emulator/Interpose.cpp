// The C library's calls through which a client reaches a device. What is not for ours goes on to the library.

// The fortified headers define some of these functions inline.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "Descriptors.h"
#include "Mapping.h"
#include "Nodes.h"
#include "Poll.h"

namespace {

using namespace kv2::emulator;

/// The next definition of a function, looked up at its first use without a lock: it may be called very early.
template <typename Function>
class Next {
public:
    constexpr explicit Next(const char* name) : mName(name) {}

    Function* get() {
        Function* function = mFunction.load(std::memory_order_relaxed);
        if (!function) mFunction = function = reinterpret_cast<Function*>(dlsym(RTLD_NEXT, mName));
        return function;
    }

private:
    const char* mName;
    std::atomic<Function*> mFunction = nullptr;
};

using OpenFunction = int(const char*, int, ...);
using CheckedOpenFunction = int(const char*, int);

constinit Next<OpenFunction> gOpen("open");
constinit Next<OpenFunction> gOpen64("open64");
constinit Next<CheckedOpenFunction> gCheckedOpen("__open_2");
constinit Next<CheckedOpenFunction> gCheckedOpen64("__open64_2");
constinit Next<int(int, unsigned long, ...)> gIoctl("ioctl");
constinit Next<PollFunction> gPoll("poll");
constinit Next<int(pollfd*, nfds_t, int, size_t)> gCheckedPoll("__poll_chk");
constinit Next<int(int)> gClose("close");

template <typename Function, typename... Mode>
int openAny(Next<Function>& next, const char* path, int flags, Mode... mode) {
    return isNode(path) ? openNode(path, flags) : next.get()(path, flags, mode...);
}

mode_t modeOf(int flags, va_list arguments) {
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return creates ? va_arg(arguments, mode_t) : 0;
}

}  // namespace

#pragma GCC visibility push(default)

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openAny(gOpen, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openAny(gOpen64, path, flags, mode);
}

int __open_2(const char* path, int flags) {
    return openAny(gCheckedOpen, path, flags);
}

int __open64_2(const char* path, int flags) {
    return openAny(gCheckedOpen64, path, flags);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);

    Descriptor* descriptor = Descriptor::Find(fd);
    if (!descriptor) return gIoctl.get()(fd, request, argument);
    // Like the kernel, look at the low half only: a request that was kept in an int arrives sign-extended.
    const int error = ioctlOnNode(*descriptor, static_cast<uint32_t>(request), argument);
    if (error == 0) return 0;
    errno = error;
    return -1;
}

int poll(pollfd* entries, nfds_t count, int timeoutMs) {
    return pollWithSessions({entries, count}, timeoutMs, gPoll.get());
}

int __poll_chk(pollfd* entries, nfds_t count, int timeoutMs, size_t size) {
    const bool overflows = size / sizeof(pollfd) < count;
    return overflows ? gCheckedPoll.get()(entries, count, timeoutMs, size) : poll(entries, count, timeoutMs);
}

int close(int fd) {
    if (Descriptor* descriptor = Descriptor::Find(fd)) {
        if (const std::shared_ptr<File> file = descriptor->detach()) file->close();
    }
    MappingCache::NoteClose();
    return gClose.get()(fd);
}

}  // extern "C"

#pragma GCC visibility pop
