#pragma once

#include <poll.h>

#include <span>

namespace kv2::emulator {

using PollFunction = int(pollfd*, nfds_t, int);

/// `poll` over any mix of sessions and other descriptors, on top of the C library's.
int pollWithSessions(std::span<pollfd> entries, int timeoutMs, PollFunction* systemPoll);

}  // namespace kv2::emulator
