// The one deadline wait of the POSIX sockets, the client's and the tools'
// alike: poll on one descriptor until it is ready for what is asked or the
// deadline (a point on MonotonicClock) has passed. Each poll asks for the
// time left rounded up to whole milliseconds, so a wait never ends before its
// deadline; a signal that cuts a poll short leaves the time left to wait. An
// error or a hang-up on the descriptor counts as ready: the next call on it
// reports what happened. A stop descriptor, when given, is watched beside it:
// once it is readable the wait ends as stopped.
#pragma once

#include "SysUtils.h"

namespace sock {

// A deadline that never comes: the wait has no limit.
inline constexpr MonotonicClock::time_point kNoDeadline = MonotonicClock::time_point::max();

enum class PollState { Ready, TimedOut, Failed, Stopped };

struct Polled {
    PollState state = PollState::Ready;
    int error = 0;  // with Failed: the system's error number
};

// events: POLLIN or POLLOUT; stopFd: none when negative.
Polled PollUntil(int fd, short events, MonotonicClock::time_point deadline, int stopFd = -1);

}  // namespace sock
