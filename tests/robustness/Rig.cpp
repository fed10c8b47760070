/*
 * Runs a trial on a fresh device and compares the process before and after it, and tells whether
 * the process has gone quiet. A trial counts descriptors and threads, runs the sessions, and adds
 * what is left over to their verdict, which is then the one thing that decides. Both the wait for
 * threads to vanish and the wait for rest poll through one helper, bounded by the same stall
 * timeout that the watchdog gets.
 */
#include "Rig.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include <gtest/gtest.h>

#include "Session.h"

namespace kv2::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kMoment = 5ms;
constexpr auto kRestingProcessorTime = 1ms;

[[noreturn]] void abortOnHang(const char* call) {
    std::fprintf(stderr, "%s does not return\n", call);
    std::abort();
}

bool eventually(const std::function<bool()>& condition) {
    const Clock::time_point deadline = Clock::now() + host::kStallTimeout;
    while (Clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(1ms);
    }
    // Asked once more after the deadline, in case the thread itself was held up during its last
    // sleep.
    return condition();
}

std::chrono::nanoseconds timeOf(clockid_t clock) {
    timespec time{};
    clock_gettime(clock, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

std::chrono::nanoseconds processorTimeOfOtherThreads() {
    // The calling thread does the polling, so its own time is taken out.
    return timeOf(CLOCK_PROCESS_CPUTIME_ID) - timeOf(CLOCK_THREAD_CPUTIME_ID);
}

/// On a loaded machine a thread that spins may get no processor for a while, but it does not sleep.
bool areOtherThreadsAsleep() {
    return std::ranges::all_of(std::filesystem::directory_iterator("/proc/self/task"), [](const auto& thread) {
        // The caller is running while it looks and has to be left out. In a stat line the state
        // follows the name in parentheses, as in "12 (name) S 1", and S is an interruptible sleep.
        return thread.path().filename() == std::to_string(gettid()) ||
               readFile(thread.path() / "stat").find(") S ") != std::string::npos;
    });
}

}  // namespace

Rig::Rig() : mWatchdog(host::kStallTimeout, abortOnHang) {}

bool Rig::trial(const std::string& name, emulator::EngineKind engine, const std::function<std::string()>& sessions) {
    // Ahead of the trial, since a sanitizer or the watchdog leaves no chance afterwards.
    std::printf("%s\n", name.c_str());
    std::fflush(stdout);

    LogCapture log;
    const emulator::Scope device(engine);
    emulator::setRecording(false);
    // Counted with the device already in place, so that what the device holds open itself is not
    // taken for a leak.
    const size_t descriptors = openDescriptorCount();
    const size_t threads = threadCount();

    std::string verdict = sessions();
    if (openDescriptorCount() > descriptors) verdict += "a descriptor is left open\n";
    // A thread that was joined stays listed for an instant.
    if (!eventually([threads] { return threadCount() <= threads; })) verdict += "a thread is left running\n";

    // After a failure the log is kept.
    if (verdict.empty()) log.clear();
    if (!verdict.empty()) ADD_FAILURE() << name << ": " << verdict;
    return verdict.empty();
}

bool comesToRest() {
    return eventually([] {
        // Compares two samples 5 ms apart, and a failed attempt starts over with new ones. Seeing
        // the threads asleep at one instant is not enough: one that wakes briefly to poll shows in
        // the device's counts, and one that spins now and then shows in the processor time.
        const emulator::Counts before = emulator::counts();
        const auto processorTime = processorTimeOfOtherThreads();
        std::this_thread::sleep_for(kMoment);
        const bool areAsleep = areOtherThreadsAsleep();
        const emulator::Counts after = emulator::counts();
        return areAsleep && after.ioctls == before.ioctls && after.polls == before.polls &&
               processorTimeOfOtherThreads() - processorTime < kRestingProcessorTime;
    });
}

}  // namespace kv2::test
