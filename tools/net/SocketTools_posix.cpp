// The tools' socket calls over POSIX sockets; errors as Winsock numbers, as
// in the socket shim.
#include "SocketTools.h"

#include "SocketErrors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sock {

namespace {

using NameCall = int (*)(int, sockaddr*, socklen_t*);

// The endpoint that getsockname or getpeername gives.
int EndpointOf(Handle socket, NameCall call, Endpoint& endpoint) {
    // Stays zeroed until the call fills it; endpoint is written only after success, so on an error
    // the caller's value is unchanged.
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (call(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return LastSocketError();
    endpoint = {ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
    return 0;
}

int SetIntOption(Handle socket, int level, int name, int value) {
    return Status(setsockopt(static_cast<int>(socket), level, name, &value, sizeof value));
}

}  // namespace

// Ends only the sending half: the peer reads the end of the stream, while Receive still works
// here.
int ShutdownSend(Handle socket) { return Status(shutdown(static_cast<int>(socket), SHUT_WR)); }

int Listen(Handle socket, int backlog) { return Status(listen(static_cast<int>(socket), backlog)); }

Result Accept(Handle socket) {
    for (;;) {
        // SOCK_CLOEXEC is set as the socket is made, so no program started by another thread in
        // between can inherit the connection.
        const int fd = accept4(static_cast<int>(socket), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return {fd, 0};
        if (errno != EINTR) return {0, LastSocketError()};
    }
}

int LocalEndpoint(Handle socket, Endpoint& local) { return EndpointOf(socket, getsockname, local); }

int PeerEndpoint(Handle socket, Endpoint& remote) { return EndpointOf(socket, getpeername, remote); }

int SetReuseAddress(Handle socket, bool on) {
    return SetIntOption(socket, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}

int SetResetOnClose(Handle socket) {
    // Linger on with zero seconds: closing a TCP connection drops unsent data and sends a reset.
    const linger option{1, 0};
    return Status(
        setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_LINGER, &option, sizeof option));
}

Result Send(Handle socket, const void* data, std::size_t size) {
    for (;;) {
        // MSG_NOSIGNAL turns a send on a broken connection into an EPIPE error; SIGPIPE would by
        // default end the process.
        const ssize_t n = send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
        if (n >= 0 || errno != EINTR) return ByteCount(n);
    }
}

Result Receive(Handle socket, void* data, std::size_t size) {
    for (;;) {
        const ssize_t n = recv(static_cast<int>(socket), data, size, 0);
        // Only an interrupted call is repeated; 0, the peer's end of stream, is returned at once.
        if (n >= 0 || errno != EINTR) return ByteCount(n);
    }
}

}  // namespace sock
