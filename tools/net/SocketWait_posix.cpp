// Socket waits on POSIX: poll, restarted with the time left after a signal.
#include "SocketWait.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>

#include "SocketErrors.h"
#include "SysUtils.h"

namespace simwait {

int WaitFor(sock::Handle socket, Ready what, int timeoutMs) {
    const std::int64_t deadline = MonotonicMilliseconds() + timeoutMs;
    pollfd entry{static_cast<int>(socket),
                 static_cast<short>(what == Ready::ToSend ? POLLOUT : POLLIN), 0};
    int left = timeoutMs;
    for (;;) {
        const int rc = poll(&entry, 1, left);
        if (rc > 0) return 0;  // errors and hang-ups are ready too: the next call reports them
        if (rc == 0) return sock::error::kTimedOut;
        if (errno != EINTR) return sock::LastSocketError();
        if (timeoutMs >= 0) {
            const std::int64_t ms = deadline - MonotonicMilliseconds();
            left = ms > 0 ? static_cast<int>(ms) : 0;
        }
    }
}

int SetNonBlocking(sock::Handle socket) {
    const int fd = static_cast<int>(socket);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return sock::LastSocketError();
    return 0;
}

}  // namespace simwait
