#include "PollWait_posix.h"

#include <poll.h>

#include <cerrno>

#include "SocketErrors.h"

namespace sock {

namespace {

// What poll is asked to wait for: the time left rounded up, or no limit.
int PollTimeout(MonotonicClock::time_point deadline, MonotonicClock::time_point now) {
    return deadline == kNoDeadline ? -1 : MillisecondsUntil(deadline, now);
}

}  // namespace

// It polls at least once, so a deadline that has passed asks whether the
// descriptor is ready now. A poll that ends by its time-out a little before
// the deadline (the clocks differ in grain) polls again for the rest.
Polled PollUntil(int fd, short events, MonotonicClock::time_point deadline, int stopFd) {
    for (;;) {
        pollfd entries[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int rc =
            poll(entries, stopFd < 0 ? 1 : 2, PollTimeout(deadline, MonotonicClock::now()));
        if (rc > 0 && stopFd >= 0 && entries[1].revents != 0) return {PollState::Stopped, 0};
        if (rc > 0) return {PollState::Ready, 0};
        if (rc < 0 && errno != EINTR) return {PollState::Failed, LastSocketError()};
        if (MonotonicClock::now() >= deadline) return {PollState::TimedOut, 0};
    }
}

}  // namespace sock
