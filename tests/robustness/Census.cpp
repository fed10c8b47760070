/*
 * Stores the scheduler times of each thread at one moment and later prints how far they have
 * moved, next to what the thread is doing by then. Both ends walk /proc/self/task through the same
 * reader and are matched by thread id, so the differences compare like with like. The threads keep
 * running while they are read, so the lines of a report do not show one single instant.
 */
#include "Census.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <sstream>

#include "KV2Utils.h"
#include "TestSupport.h"

namespace kv2::test {
namespace {

using std::chrono::nanoseconds;

const std::filesystem::path kThreads = "/proc/self/task";

// Cuts off the fraction, so that 1.9 ms shows as 1 and anything below a millisecond as 0.
std::chrono::milliseconds inMilliseconds(nanoseconds time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time);
}

// Sums the time of all threads, so it can exceed the wall time: four busy threads use up to 400 ms
// in 100 ms.
nanoseconds processTime() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return std::chrono::seconds(time.tv_sec) + nanoseconds(time.tv_nsec);
}

// Without a newline, find gives npos and the whole text is returned; an empty text stays empty.
std::string firstLine(const std::filesystem::path& path) {
    const std::string text = readFile(path);
    return text.substr(0, text.find('\n'));
}

struct Thread {
    pid_t id = 0;
    std::string name;
    char state = '?';
    std::string sleepsIn;  ///< the kernel function, or "0" while it runs
    std::string call;      ///< the system call's number and, for a futex, its address; "running" while it runs
    nanoseconds running{};
    nanoseconds waitingForProcessor{};
};

// The name may itself hold parentheses, and the state follows the last of them.
Thread readThread(const std::filesystem::path& folder) {
    Thread thread{.id = static_cast<pid_t>(std::stol(folder.filename()))};
    const std::string stat = readFile(folder / "stat");
    const size_t nameStart = stat.find('(');
    const size_t nameEnd = stat.rfind(')');
    // From "12 (a) b) S 1" this takes the name "a) b" and the state S, two characters behind the
    // last parenthesis. If the text is cut short, the name stays empty and the state '?'.
    if (nameStart != std::string::npos && nameEnd != std::string::npos && nameEnd + 2 < stat.size()) {
        thread.name = stat.substr(nameStart + 1, nameEnd - nameStart - 1);
        thread.state = stat[nameEnd + 2];
    }
    // Present where the kernel keeps scheduler statistics: the time on a processor and the time runnable, in ns.
    uint64_t running = 0;
    uint64_t waiting = 0;
    // An empty text leaves both variables as they are, so they have to start at zero.
    std::istringstream(readFile(folder / "schedstat")) >> running >> waiting;
    thread.running = nanoseconds(running);
    thread.waitingForProcessor = nanoseconds(waiting);
    thread.sleepsIn = firstLine(folder / "wchan");

    std::istringstream call(firstLine(folder / "syscall"));
    std::string number;
    std::string firstArgument;
    call >> number >> firstArgument;
    // Compared as text, because the first word need not be a number.
    thread.call = number == std::to_string(SYS_futex) ? "futex " + firstArgument : number;
    return thread;
}

}  // namespace

Census::Census() : mTaken(std::chrono::steady_clock::now()), mProcessTime(processTime()) {
    for (const auto& folder : std::filesystem::directory_iterator(kThreads)) {
        const Thread thread = readThread(folder.path());
        mThreads[thread.id] = {thread.running, thread.waitingForProcessor};
    }
}

std::string Census::describeSince() const {
    const auto wall = inMilliseconds(std::chrono::steady_clock::now() - mTaken);
    std::string text = formatText("over the last %lld ms the process used %lld ms of processor time; load %s\n",
                                  static_cast<long long>(wall.count()),
                                  static_cast<long long>(inMilliseconds(processTime() - mProcessTime).count()),
                                  firstLine("/proc/loadavg").c_str());
    text +=
        "thread, name, state, sleeps in, system call, ms on a processor, ms runnable without one (new: since it began)\n";
    // The folder is listed afresh: a thread that has ended since the snapshot gets no line.
    for (const auto& folder : std::filesystem::directory_iterator(kThreads)) {
        const Thread thread = readThread(folder.path());
        const auto before = mThreads.find(thread.id);
        // A thread missing from the snapshot is measured from zero. One that went from 5 ms to 12
        // ms shows 7; a new one with 12 ms shows all 12.
        const Times since = before == mThreads.end() ? Times{} : before->second;
        text += formatText(
            "    %d %s %c %s %s %lld %lld%s%s\n", thread.id, thread.name.c_str(), thread.state, thread.sleepsIn.c_str(),
            thread.call.c_str(), static_cast<long long>(inMilliseconds(thread.running - since.running).count()),
            static_cast<long long>(inMilliseconds(thread.waitingForProcessor - since.waitingForProcessor).count()),
            before == mThreads.end() ? " new" : "", thread.id == gettid() ? " (the waiter)" : "");
    }
    return text;
}

}  // namespace kv2::test
