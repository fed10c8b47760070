#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>

namespace kv2::test {

/// What the threads of the process did over a stretch of time, as the kernel counts it. It tells a session whose
/// threads all sleep, waiting for a wake-up that never comes, from one whose threads were runnable but got no
/// processor. Taken at the start of the stretch, and described at its end; any thread may use it.
class Census {
public:
    Census();

    /// A line for the machine and the process, and one for each thread: its name, its state, the kernel function and
    /// the system call that it sleeps in (with the futex address, which threads that wait on one lock share), and the
    /// processor time that it got and the time that it spent runnable without one since the census was taken.
    std::string describeSince() const;

private:
    struct Times {
        std::chrono::nanoseconds running{};
        std::chrono::nanoseconds waitingForProcessor{};
    };

    std::chrono::steady_clock::time_point mTaken;
    std::chrono::nanoseconds mProcessTime{};
    std::map<pid_t, Times> mThreads;
};

}  // namespace kv2::test
