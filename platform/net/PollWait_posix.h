// The one deadline wait of the POSIX sockets, the client's and the tools'
// alike: poll on one descriptor until it is ready for what is asked or the
// deadline (a point on MonotonicMicroseconds()) has passed. Each poll asks
// for the time left rounded up to whole milliseconds, so a wait never ends
// before its deadline; a signal that cuts a poll short leaves the time left
// to wait. An error or a hang-up on the descriptor counts as ready: the next
// call on it reports what happened.
#pragma once

#include <cstdint>
#include <limits>

namespace sock {

// A deadline that never comes: the wait has no limit.
inline constexpr std::int64_t kNoDeadline = std::numeric_limits<std::int64_t>::max();

enum class PollState { Ready, TimedOut, Failed };

struct Polled {
    PollState state = PollState::Ready;
    int error = 0;  // with Failed: the system's error number
};

// events: POLLIN or POLLOUT.
Polled PollUntil(int fd, short events, std::int64_t deadlineUs);

}  // namespace sock
