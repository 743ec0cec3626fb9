// Socket waits on POSIX: poll, restarted with the time left after a signal.
#include "SocketWait.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>

namespace simwait {

int WaitFor(sock::Handle socket, Ready what, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd entry{static_cast<int>(socket), static_cast<short>(what == Ready::ToSend ? POLLOUT : POLLIN), 0};
    int left = timeoutMs;
    for (;;) {
        const int rc = poll(&entry, 1, left);
        if (rc > 0) return 0;  // errors and hang-ups are ready too: the next call reports them
        if (rc == 0) return sock::error::kTimedOut;
        if (errno != EINTR) return sock::error::kInvalidArgument;
        if (timeoutMs >= 0) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            left = ms.count() > 0 ? static_cast<int>(ms.count()) : 0;
        }
    }
}

int SetNonBlocking(sock::Handle socket) {
    const int fd = static_cast<int>(socket);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return sock::error::kInvalidArgument;
    return 0;
}

}  // namespace simwait
