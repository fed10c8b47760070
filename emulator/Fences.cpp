#include "Fences.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace kv2::emulator {

uint64_t Fences::create() {
    // An id has to fit the control through which it is asked for.
    if (mLatest == INT32_MAX) {
        mLatest = 0;
        mHasWrapped = true;
    }
    mIsPending = true;
    return static_cast<uint64_t>(++mLatest);
}

void Fences::signal() {
    for (const int fd : mWaiters) {
        eventfd_write(fd, 1);
        close(fd);
    }
    mWaiters.clear();
    mIsPending = false;
}

int Fences::open(int32_t id, int32_t& fd) {
    if (id < 1 || (id > mLatest && !mHasWrapped)) return EINVAL;
    const bool isPending = mIsPending && id == mLatest;
    const int theirs = eventfd(isPending ? 0 : 1, EFD_CLOEXEC);
    if (theirs < 0) return errno;
    if (isPending) {
        const int ours = fcntl(theirs, F_DUPFD_CLOEXEC, 0);
        if (ours < 0) {
            close(theirs);
            return EMFILE;
        }
        mWaiters.push_back(ours);
    }
    fd = theirs;
    return 0;
}

}  // namespace kv2::emulator
