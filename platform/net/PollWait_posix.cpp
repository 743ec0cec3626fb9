#include "PollWait_posix.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

#include "SocketErrors.h"

namespace sock {

namespace {

// What ppoll is asked to wait for: the time left, none once it has passed.
timespec TimeLeft(MonotonicClock::time_point deadline, MonotonicClock::time_point now) {
    using namespace std::chrono;
    const auto left = deadline > now ? duration_cast<nanoseconds>(deadline - now) : nanoseconds{0};
    return {static_cast<std::time_t>(left.count() / 1'000'000'000),
            static_cast<long>(left.count() % 1'000'000'000)};
}

}  // namespace

// It polls at least once, so a deadline that has passed asks whether the
// descriptor is ready now. A wait that ends by its time-out a little before
// the deadline (the clocks differ in grain) waits again for the rest.
Polled PollUntil(int fd, short events, MonotonicClock::time_point deadline, int stopFd) {
    for (;;) {
        pollfd entries[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const nfds_t count = stopFd < 0 ? 1 : 2;
        const timespec left = TimeLeft(deadline, MonotonicClock::now());
        const int rc = ppoll(entries, count, deadline == kNoDeadline ? nullptr : &left, nullptr);
        if (rc > 0 && stopFd >= 0 && entries[1].revents != 0) return {PollState::Stopped, 0};
        if (rc > 0) return {PollState::Ready, 0};
        if (rc < 0 && errno != EINTR) return {PollState::Failed, LastSocketError()};
        if (MonotonicClock::now() >= deadline) return {PollState::TimedOut, 0};
    }
}

}  // namespace sock
