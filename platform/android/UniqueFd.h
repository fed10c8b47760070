#pragma once

#include <unistd.h>

#include <utility>

namespace kv2 {

/// The one owner of a file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : mFd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : mFd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return mFd; }
    bool valid() const { return mFd >= 0; }

    [[nodiscard]] int release() { return std::exchange(mFd, -1); }
    void reset(int fd = -1) {
        if (const int old = std::exchange(mFd, fd); old >= 0) ::close(old);
    }

private:
    int mFd = -1;
};

}  // namespace kv2
