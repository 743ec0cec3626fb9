// The socket shim over Winsock 2. Error numbers are Winsock's own. The
// client's connection is a ClientSocket, which waits on a posted receive;
// these are the calls that it and the resolver share.
#include "Socket.h"

#include "SocketErrors.h"
#include "SystemCalls_win.h"

#include <winsock2.h>
#include <ws2tcpip.h>


namespace sock {

namespace {

SOCKET Native(Handle socket) { return static_cast<SOCKET>(socket); }

sockaddr_in ToSockaddr(Endpoint endpoint) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(endpoint.address);
    sa.sin_port = htons(endpoint.port);
    return sa;
}

int SetOption(Handle socket, int level, int name, const void* value, int size) {
    return Status(setsockopt(Native(socket), level, name, static_cast<const char*>(value), size));
}

int SetIntOption(Handle socket, int level, int name, int value) {
    return SetOption(socket, level, name, &value, sizeof value);
}

}  // namespace

SystemCalls& TheSystemCalls() {
    static SystemCalls calls{::WSASocketW, ::WSARecv, ::WSASend, ::WSAGetOverlappedResult,
                             ::closesocket};
    return calls;
}

int Initialize() {
    static const int status = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return status;
}

// A socket that child processes do not inherit. Windows 7 before SP1 knows
// no WSA_FLAG_NO_HANDLE_INHERIT and refuses it: then the socket is made
// without the flag and its handle made not inheritable afterwards. (Should
// that fail, as it may with a layered provider whose sockets are no plain
// handles, the socket is still good to use.)
Result OpenTcp() {
    if (const int err = Initialize()) return {0, err};
    const auto make = [](DWORD flags) {
        return TheSystemCalls().socket(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, flags);
    };
    SOCKET s = make(WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        s = make(WSA_FLAG_OVERLAPPED);
        if (s == INVALID_SOCKET) return {0, WSAGetLastError()};
        SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    }
    return {static_cast<std::ptrdiff_t>(s), 0};
}

int LastSocketError() { return WSAGetLastError(); }

int Close(Handle socket) {
    return Status(closesocket(Native(socket)));
}

int Bind(Handle socket, Endpoint local) {
    const sockaddr_in sa = ToSockaddr(local);
    return Status(bind(Native(socket), reinterpret_cast<const sockaddr*>(&sa), sizeof sa));
}

int Connect(Handle socket, Endpoint remote) {
    const sockaddr_in sa = ToSockaddr(remote);
    return Status(connect(Native(socket), reinterpret_cast<const sockaddr*>(&sa), sizeof sa));
}

int SetNoDelay(Handle socket, bool on) {
    return SetIntOption(socket, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

Addresses ResolveIPv4(const std::u16string& name) {
    Addresses result;
    if ((result.error = Initialize())) return result;
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    const auto* wide = reinterpret_cast<const wchar_t*>(name.c_str());
    if (const int rc = GetAddrInfoW(wide, nullptr, &hints, &found)) {
        result.error = rc;  // already a Winsock number
        return result;
    }
    for (const ADDRINFOW* ai = found; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET) continue;
        const auto* sa = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
        result.list.push_back(ntohl(sa->sin_addr.s_addr));
    }
    FreeAddrInfoW(found);
    return result;
}

}  // namespace sock
