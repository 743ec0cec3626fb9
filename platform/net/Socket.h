// The socket shim: the few socket calls the network layer makes, the same on
// Winsock and POSIX. Calls return results instead of raising; every error is
// given as a Winsock error number, on every platform, so that messages built
// from it read the same everywhere. The calls that only the simulator, the
// tests and the benchmarks make (listening, accepting, endpoints, ...) are
// theirs: tools/net/SocketTools.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sock {

// Winsock error numbers, the one set used throughout.
namespace error {
inline constexpr int kInterrupted = 10004;          // WSAEINTR
inline constexpr int kBadHandle = 10009;            // WSAEBADF
inline constexpr int kAccessDenied = 10013;         // WSAEACCES
inline constexpr int kBadAddress = 10014;           // WSAEFAULT
inline constexpr int kInvalidArgument = 10022;      // WSAEINVAL
inline constexpr int kTooManySockets = 10024;       // WSAEMFILE
inline constexpr int kWouldBlock = 10035;           // WSAEWOULDBLOCK
inline constexpr int kInProgress = 10036;           // WSAEINPROGRESS
inline constexpr int kNotASocket = 10038;           // WSAENOTSOCK
inline constexpr int kMessageTooLong = 10040;       // WSAEMSGSIZE
inline constexpr int kFamilyNotSupported = 10047;   // WSAEAFNOSUPPORT
inline constexpr int kAddressInUse = 10048;         // WSAEADDRINUSE
inline constexpr int kAddressNotAvailable = 10049;  // WSAEADDRNOTAVAIL
inline constexpr int kNetworkDown = 10050;          // WSAENETDOWN
inline constexpr int kNetworkUnreachable = 10051;   // WSAENETUNREACH
inline constexpr int kNetworkReset = 10052;         // WSAENETRESET
inline constexpr int kConnectionAborted = 10053;    // WSAECONNABORTED
inline constexpr int kConnectionReset = 10054;      // WSAECONNRESET
inline constexpr int kNoBufferSpace = 10055;        // WSAENOBUFS
inline constexpr int kAlreadyConnected = 10056;     // WSAEISCONN
inline constexpr int kNotConnected = 10057;         // WSAENOTCONN
inline constexpr int kShutDown = 10058;             // WSAESHUTDOWN
inline constexpr int kTimedOut = 10060;             // WSAETIMEDOUT
inline constexpr int kConnectionRefused = 10061;    // WSAECONNREFUSED
inline constexpr int kHostDown = 10064;             // WSAEHOSTDOWN
inline constexpr int kHostUnreachable = 10065;      // WSAEHOSTUNREACH
inline constexpr int kNotInitialised = 10093;       // WSANOTINITIALISED
inline constexpr int kHostNotFound = 11001;         // WSAHOST_NOT_FOUND
inline constexpr int kTryAgain = 11002;             // WSATRY_AGAIN
inline constexpr int kNoRecovery = 11003;           // WSANO_RECOVERY
inline constexpr int kNoData = 11004;               // WSANO_DATA
}  // namespace error

using Handle = std::intptr_t;
inline constexpr Handle kInvalidHandle = -1;

// An IPv4 address and port, both in host byte order.
struct Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// value: a byte count or a handle; error: 0, or a Winsock error number.
struct Result {
    std::ptrdiff_t value = 0;
    int error = 0;
    bool ok() const { return error == 0; }
};

// Brings the socket library up once per process; later calls do nothing.
// OpenTcp and ResolveIPv4 call it themselves.
int Initialize();

Result OpenTcp();
int Close(Handle socket);

int Bind(Handle socket, Endpoint local);
int Connect(Handle socket, Endpoint remote);

int SetNoDelay(Handle socket, bool on);

// The IPv4 addresses the system's resolver gives for a name, in its order.
// The name goes to the resolver as typed: on Windows as UTF-16 to the
// wide-character resolver, on POSIX in UTF-8.
struct Addresses {
    std::vector<std::uint32_t> list;
    int error = 0;
};
Addresses ResolveIPv4(const std::u16string& name);

}  // namespace sock
