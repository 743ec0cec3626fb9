// The tools' socket calls over POSIX sockets; errors as Winsock numbers, as
// in the socket shim.
#include "SocketTools.h"

#include "SocketErrors.h"
#include "SocketWait.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sock {

namespace {

int Status(int rc) { return rc == 0 ? 0 : LastSocketError(); }

Result ByteCount(ssize_t n) {
    if (n < 0) return {0, LastSocketError()};
    return {static_cast<std::ptrdiff_t>(n), 0};
}

Endpoint FromSockaddr(const sockaddr_in& sa) {
    return {ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

int SetIntOption(Handle socket, int level, int name, int value) {
    return Status(setsockopt(static_cast<int>(socket), level, name, &value, sizeof value));
}

}  // namespace

int ShutdownSend(Handle socket) { return Status(shutdown(static_cast<int>(socket), SHUT_WR)); }

int Listen(Handle socket, int backlog) { return Status(listen(static_cast<int>(socket), backlog)); }

Result Accept(Handle socket) {
    for (;;) {
        const int fd = accept4(static_cast<int>(socket), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return {fd, 0};
        if (errno != EINTR) return {0, LastSocketError()};
    }
}

Result AcceptWithin(Handle socket, int timeoutMs) {
    if (const int err = simwait::WaitFor(socket, simwait::Ready::ToReceive, timeoutMs))
        return {0, err};
    return Accept(socket);
}

int LocalEndpoint(Handle socket, Endpoint& local) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return LastSocketError();
    local = FromSockaddr(sa);
    return 0;
}

int PeerEndpoint(Handle socket, Endpoint& remote) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getpeername(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return LastSocketError();
    remote = FromSockaddr(sa);
    return 0;
}

int SetReuseAddress(Handle socket, bool on) {
    return SetIntOption(socket, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}

int SetResetOnClose(Handle socket) {
    const linger option{1, 0};
    return Status(
        setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_LINGER, &option, sizeof option));
}

Result ReceiveWithin(Handle socket, void* data, std::size_t size, int timeoutMs) {
    if (const int err = simwait::WaitFor(socket, simwait::Ready::ToReceive, timeoutMs))
        return {0, err};
    return Receive(socket, data, size);
}

Result Receive(Handle socket, void* data, std::size_t size) {
    for (;;) {
        const ssize_t n = recv(static_cast<int>(socket), data, size, 0);
        if (n >= 0 || errno != EINTR) return ByteCount(n);
    }
}

}  // namespace sock
