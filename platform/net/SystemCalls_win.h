// Inside the socket layer and its tests only: the Winsock calls through which
// the client socket is made, receives, sends and closes, so that a test can
// stand in for the system with what Wine cannot produce (a receive completed
// with an error of the system's, a completion that never comes, a system
// that refuses a flag). The program never changes them; a test replaces an
// entry for its own duration and puts it back.
#pragma once

#include <winsock2.h>

namespace sock {

struct SystemCalls {
    decltype(&::WSASocketW) socket;
    decltype(&::WSARecv) receive;
    decltype(&::WSASend) send;
    decltype(&::WSAGetOverlappedResult) overlappedResult;
    decltype(&::closesocket) close;
};

SystemCalls& TheSystemCalls();

}  // namespace sock
