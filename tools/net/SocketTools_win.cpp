// The tools' socket calls over Winsock 2; error numbers are Winsock's own.
#include "SocketTools.h"

#include "SocketErrors.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace sock {

namespace {

SOCKET Native(Handle socket) { return static_cast<SOCKET>(socket); }

using NameCall = int(WSAAPI*)(SOCKET, sockaddr*, int*);

// The endpoint that getsockname or getpeername gives.
int EndpointOf(Handle socket, NameCall call, Endpoint& endpoint) {
    sockaddr_in sa{};
    int len = sizeof sa;
    if (call(Native(socket), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return WSAGetLastError();
    endpoint = {ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
    return 0;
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

int LocalEndpoint(Handle socket, Endpoint& local) { return EndpointOf(socket, getsockname, local); }

int PeerEndpoint(Handle socket, Endpoint& remote) { return EndpointOf(socket, getpeername, remote); }

// SO_REUSEADDR on Windows would let another socket bind the port while the
// listener holds it; a port that only closed connections hold is bound
// again without it.
int SetReuseAddress(Handle socket, bool on) {
    const int value = on ? 1 : 0;
    return SetOption(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, &value, sizeof value);
}

int SetResetOnClose(Handle socket) {
    const linger option{1, 0};
    return SetOption(socket, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

Result Send(Handle socket, const void* data, std::size_t size) {
    const int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
    return ByteCount(send(Native(socket), static_cast<const char*>(data), chunk, 0));
}

Result Receive(Handle socket, void* data, std::size_t size) {
    const int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
    return ByteCount(recv(Native(socket), static_cast<char*>(data), chunk, 0));
}

}  // namespace sock
