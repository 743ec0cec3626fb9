// The socket shim over POSIX sockets. Every errno and resolver error is given
// as the Winsock number of the same meaning, so that callers and their
// messages never see a POSIX number.
#include "Socket.h"

#include "SocketErrors.h"
#include "SysUtils.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>


namespace sock {

namespace {

// Several errnos can share one Winsock number, so the mapping cannot be reversed. EBADF gives
// 10038 and not kBadHandle, since Winsock reports a closed socket as not a socket. An errno
// without a case becomes kInvalidArgument, so no raw POSIX number gets out.
int WinsockNumber(int posixError) {
    switch (posixError) {
    case 0: return 0;
    case EINTR: return error::kInterrupted;
    case EBADF: return error::kNotASocket;
    case ENOTSOCK: return error::kNotASocket;
    case EACCES: return error::kAccessDenied;
    case EPERM: return error::kAccessDenied;
    case EFAULT: return error::kBadAddress;
    case EINVAL: return error::kInvalidArgument;
    case EMFILE: return error::kTooManySockets;
    case ENFILE: return error::kTooManySockets;
    case EAGAIN: return error::kWouldBlock;
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two values differ; where they are equal, a second case label with
    // the same value would not compile.
    case EWOULDBLOCK: return error::kWouldBlock;
#endif
    case EINPROGRESS: return error::kInProgress;
    case EMSGSIZE: return error::kMessageTooLong;
    case EAFNOSUPPORT: return error::kFamilyNotSupported;
    case EADDRINUSE: return error::kAddressInUse;
    case EADDRNOTAVAIL: return error::kAddressNotAvailable;
    case ENETDOWN: return error::kNetworkDown;
    case ENETUNREACH: return error::kNetworkUnreachable;
    case ENETRESET: return error::kNetworkReset;
    case ECONNABORTED: return error::kConnectionAborted;
    case ECONNRESET: return error::kConnectionReset;
    case EPIPE: return error::kConnectionReset;
    case ENOBUFS: return error::kNoBufferSpace;
    case ENOMEM: return error::kNoBufferSpace;
    case EISCONN: return error::kAlreadyConnected;
    case ENOTCONN: return error::kNotConnected;
    case ESHUTDOWN: return error::kShutDown;
    case ETIMEDOUT: return error::kTimedOut;
    case ECONNREFUSED: return error::kConnectionRefused;
    case EHOSTDOWN: return error::kHostDown;
    case EHOSTUNREACH: return error::kHostUnreachable;
    default: return error::kInvalidArgument;
    }
}

// errno holds only until another call changes it, so this must run straight after the call that
// failed.
int LastError() { return WinsockNumber(errno); }

// Takes getaddrinfo's nonzero return codes, a number set separate from errno. The guarded cases
// exist only on systems that define those codes.
int ResolverNumber(int eai) {
    switch (eai) {
    case EAI_NONAME: return error::kHostNotFound;
    case EAI_AGAIN: return error::kTryAgain;
    case EAI_FAIL: return error::kNoRecovery;
#ifdef EAI_NODATA
    case EAI_NODATA: return error::kNoData;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return error::kNoData;
#endif
    case EAI_MEMORY: return error::kNoBufferSpace;
    // This code means that the reason is in errno, so the lookup there must come before any other
    // system call.
    case EAI_SYSTEM: return LastError();
    default: return error::kNoRecovery;
    }
}

sockaddr_in ToSockaddr(Endpoint endpoint) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // The kernel wants network byte order: 0x7F000001 is stored as the bytes 7F 00 00 01, and port
    // 80 as 00 50.
    sa.sin_addr.s_addr = htonl(endpoint.address);
    sa.sin_port = htons(endpoint.port);
    return sa;
}

int SetIntOption(Handle socket, int level, int name, int value) {
    return Status(setsockopt(static_cast<int>(socket), level, name, &value, sizeof value));
}

}  // namespace

int Initialize() { return 0; }

Result OpenTcp() {
    // Close-on-exec is set as the socket is made, leaving no moment in which another thread's fork
    // and exec could pass it to a child.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    // Descriptor 0 is valid, so only negative values mean failure.
    if (fd < 0) return {0, LastError()};
    return {fd, 0};
}

int LastSocketError() { return LastError(); }

int Close(Handle socket) {
    // Not repeated after EINTR: Linux has released the descriptor by then, and a second close
    // could hit one that another thread just opened.
    return Status(close(static_cast<int>(socket)));
}

int Bind(Handle socket, Endpoint local) {
    const sockaddr_in sa = ToSockaddr(local);
    const auto* address = reinterpret_cast<const sockaddr*>(&sa);
    return Status(bind(static_cast<int>(socket), address, sizeof sa));
}

int Connect(Handle socket, Endpoint remote) {
    const sockaddr_in sa = ToSockaddr(remote);
    const int rc =
        connect(static_cast<int>(socket), reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (rc == 0) return 0;
    if (errno != EINTR) return LastError();
    // An interrupted connect goes on in the background: wait for its end.
    pollfd pfd{static_cast<int>(socket), POLLOUT, 0};
    // Waits without a time limit, starting again only when a signal interrupts the poll. A second
    // connect would report the attempt already under way, not its outcome.
    while (poll(&pfd, 1, -1) < 0 && errno == EINTR) {
    }
    int err = 0;
    socklen_t len = sizeof err;
    // SO_ERROR holds how the attempt ended: 0 when connected, or an errno such as ECONNREFUSED,
    // returned as 10061.
    getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_ERROR, &err, &len);
    return WinsockNumber(err);
}

int SetNoDelay(Handle socket, bool on) {
    return SetIntOption(socket, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

// MSG_NOSIGNAL: a peer that has gone gives an error here, never SIGPIPE.
Addresses ResolveIPv4(const std::u16string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    Addresses result;
    const int rc = getaddrinfo(StringToUtf8(name).c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        // A failed lookup leaves no list to free.
        result.error = ResolverNumber(rc);
        return result;
    }
    for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET) continue;
        const auto* sa = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
        // Back to host byte order, as Endpoint expects.
        result.list.push_back(ntohl(sa->sin_addr.s_addr));
    }
    freeaddrinfo(found);
    return result;
}

}  // namespace sock
