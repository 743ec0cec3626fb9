// Socket waits on POSIX: the client socket's own deadline wait (PollWait).
#include "SocketWait.h"

#include <fcntl.h>
#include <poll.h>

#include "PollWait_posix.h"
#include "SocketErrors.h"
#include "SysUtils.h"

namespace simwait {

int WaitFor(sock::Handle socket, Ready what, int timeoutMs) {
    // The limit becomes a fixed point in time on entry: with timeoutMs 250, the wait ends 250 ms
    // from here. A negative value selects kNoDeadline.
    const MonotonicClock::time_point deadline =
        timeoutMs < 0 ? sock::kNoDeadline
                      : MonotonicClock::now() + std::chrono::milliseconds(timeoutMs);
    const sock::Polled waited = sock::PollUntil(
        static_cast<int>(socket), static_cast<short>(what == Ready::ToSend ? POLLOUT : POLLIN),
        deadline);
    if (waited.state == sock::PollState::Failed) return waited.error;
    return waited.state == sock::PollState::TimedOut ? sock::error::kTimedOut : 0;
}

int SetNonBlocking(sock::Handle socket) {
    const int fd = static_cast<int>(socket);
    // F_SETFL replaces the whole set of status flags, so the current ones are read first and
    // O_NONBLOCK is added to them.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return sock::LastSocketError();
    return 0;
}

}  // namespace simwait
