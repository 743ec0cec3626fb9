// The tools' socket calls over Winsock 2; error numbers are Winsock's own.
#include "SocketTools.h"

#include "SocketWait.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace sock {

namespace {

SOCKET Native(Handle socket) { return static_cast<SOCKET>(socket); }

int Status(int rc) { return rc == 0 ? 0 : WSAGetLastError(); }

Result ByteCount(int n) {
    if (n == SOCKET_ERROR) return {0, WSAGetLastError()};
    return {n, 0};
}

Endpoint FromSockaddr(const sockaddr_in& sa) {
    return {ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

int SetOption(Handle socket, int level, int name, const void* value, int size) {
    return Status(setsockopt(Native(socket), level, name, static_cast<const char*>(value), size));
}

}  // namespace

int ShutdownSend(Handle socket) { return Status(shutdown(Native(socket), SD_SEND)); }

int Listen(Handle socket, int backlog) { return Status(listen(Native(socket), backlog)); }

Result Accept(Handle socket) {
    const SOCKET s = accept(Native(socket), nullptr, nullptr);
    if (s == INVALID_SOCKET) return {0, WSAGetLastError()};
    return {static_cast<std::ptrdiff_t>(s), 0};
}

Result AcceptWithin(Handle socket, int timeoutMs) {
    if (const int err = simwait::WaitFor(socket, simwait::Ready::ToReceive, timeoutMs))
        return {0, err};
    return Accept(socket);
}

int LocalEndpoint(Handle socket, Endpoint& local) {
    sockaddr_in sa{};
    int len = sizeof sa;
    if (getsockname(Native(socket), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return WSAGetLastError();
    local = FromSockaddr(sa);
    return 0;
}

int PeerEndpoint(Handle socket, Endpoint& remote) {
    sockaddr_in sa{};
    int len = sizeof sa;
    if (getpeername(Native(socket), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return WSAGetLastError();
    remote = FromSockaddr(sa);
    return 0;
}

int SetReuseAddress(Handle socket, bool on) {
    const int value = on ? 1 : 0;
    return SetOption(socket, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value);
}

int SetResetOnClose(Handle socket) {
    const linger option{1, 0};
    return SetOption(socket, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

Result ReceiveWithin(Handle socket, void* data, std::size_t size, int timeoutMs) {
    if (const int err = simwait::WaitFor(socket, simwait::Ready::ToReceive, timeoutMs))
        return {0, err};
    return Receive(socket, data, size);
}

Result Receive(Handle socket, void* data, std::size_t size) {
    const int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
    return ByteCount(recv(Native(socket), static_cast<char*>(data), chunk, 0));
}

}  // namespace sock
