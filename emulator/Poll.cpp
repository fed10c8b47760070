/*
 * Polls a list that may mix emulated sessions with ordinary descriptors. pollOnce gives the system
 * a copy of the list in which a session's entry serves only as a wake-up, then works out the
 * session's real events from its readiness. pollWithSessions repeats this until an entry has
 * events, the system call fails or the time is up. Lists without a session go straight to the
 * system.
 */
#include "Poll.h"

#include <sys/eventfd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <memory_resource>
#include <vector>

#include "Descriptors.h"

namespace kv2::emulator {
namespace {

using Clock = std::chrono::steady_clock;

/// How often a poller looks again when another is already listening to its session.
constexpr int kSecondPollerMs = 1;
// Room for about twenty entries with their watches; longer lists continue on the heap.
constexpr size_t kStackBytes = 512;

Descriptor* sessionOf(const pollfd& entry) {
    Descriptor* descriptor = Descriptor::Find(entry.fd);
    return descriptor && descriptor->isSession() ? descriptor : nullptr;
}

/// One entry of the caller's. A session's eventfd says nothing but "look again".
struct Watch {
    Descriptor* session = nullptr;
    uint32_t wanted = 0;
    bool listening = false;

    uint32_t ready() const { return session->readiness.events() & wanted; }

    /// Turns the entry into the one for the system, and answers how long that may sleep.
    int begin(pollfd& entry, int timeoutMs) {
        if (!session) return timeoutMs;
        // The cast keeps a negative `events` from spreading its sign into the upper bits. POLLERR
        // is reported unasked, as poll does.
        wanted = static_cast<uint16_t>(entry.events) | POLLERR;
        listening = timeoutMs != 0 && !ready() && session->readiness.startListening(wanted);
        entry.events = listening ? POLLIN : 0;
        // Asked again after listening has begun: an event that came in between would otherwise be
        // slept through.
        if (ready() || timeoutMs == 0) return 0;
        return listening ? timeoutMs : kSecondPollerMs;
    }

    short end(const pollfd& entry) const {
        if (!session) return entry.revents;
        if (listening) {
            eventfd_t count = 0;
            // Empties the eventfd, or the next poll would wake at once. The session may have been
            // closed during the sleep, hence the check before reading and the POLLNVAL below.
            if ((entry.revents & POLLIN) && session->isSession()) eventfd_read(entry.fd, &count);
            session->readiness.stopListening();
        }
        return static_cast<short>(session->isSession() ? ready() : POLLNVAL);
    }
};

int pollOnce(std::span<pollfd> entries, int timeoutMs, PollFunction* systemPoll) {
    std::array<std::byte, kStackBytes> stack;
    std::pmr::monotonic_buffer_resource memory(stack.data(), stack.size());
    std::pmr::vector<pollfd> forSystem(entries.begin(), entries.end(), &memory);
    std::pmr::vector<Watch> watches(entries.size(), &memory);
    for (size_t i = 0; i < entries.size(); ++i) {
        forSystem[i].revents = 0;
        watches[i].session = sessionOf(entries[i]);
        // Each entry can only shorten the sleep for the whole list. Once it is 0, later sessions
        // no longer start listening.
        timeoutMs = watches[i].begin(forSystem[i], timeoutMs);
    }

    // errno is saved here because the calls in `end` may change it.
    const int error = systemPoll(forSystem.data(), forSystem.size(), timeoutMs) < 0 ? errno : 0;
    int count = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].revents = watches[i].end(forSystem[i]);
        count += entries[i].revents != 0;
    }
    // Entries with events win over a failed system call, such as one interrupted by a signal.
    if (count > 0 || error == 0) return count;
    errno = error;
    return -1;
}

}  // namespace

int pollWithSessions(std::span<pollfd> entries, int timeoutMs, PollFunction* systemPoll) {
    const auto first = std::ranges::find_if(entries, sessionOf);
    Descriptor* session = first == entries.end() ? nullptr : sessionOf(*first);
    if (!session) return systemPoll(entries.data(), entries.size(), timeoutMs);
    session->polls.fetch_add(1, std::memory_order_relaxed);

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (const int result = pollOnce(entries, timeoutMs, systemPoll)) return result;
        // A negative timeout never expires, and the deadline computed from it goes unused.
        if (timeoutMs < 0) continue;
        // Rounded up: with 0.4 ms left it polls for 1 ms more instead of giving up early.
        timeoutMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (timeoutMs <= 0) return 0;
    }
}

}  // namespace kv2::emulator
