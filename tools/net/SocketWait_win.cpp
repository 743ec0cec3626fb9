// Socket waits on Windows: select on the one socket; a failed connect or a
// reset counts as ready, so that the next call reports it.
#include "SocketWait.h"

#include <winsock2.h>

namespace simwait {

int WaitFor(sock::Handle socket, Ready what, int timeoutMs) {
    const SOCKET native = static_cast<SOCKET>(socket);
    fd_set wanted, failed;
    FD_ZERO(&wanted);
    FD_ZERO(&failed);
    FD_SET(native, &wanted);
    FD_SET(native, &failed);
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int rc = select(0, what == Ready::ToReceive ? &wanted : nullptr,
                          what == Ready::ToSend ? &wanted : nullptr, &failed,
                          timeoutMs < 0 ? nullptr : &limit);
    if (rc > 0) return 0;
    if (rc == 0) return sock::error::kTimedOut;
    return WSAGetLastError();
}

int SetNonBlocking(sock::Handle socket) {
    u_long on = 1;
    return ioctlsocket(static_cast<SOCKET>(socket), FIONBIO, &on) == 0 ? 0 : WSAGetLastError();
}

}  // namespace simwait
