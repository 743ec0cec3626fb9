// Inside the socket layer only (the socket shim, the client socket and the
// tools' socket calls in tools/net): the calling thread's last socket error
// as a Winsock number, and the two ways a socket call's result becomes one
// of the layer's.
#pragma once

#include <cstddef>

#include "Socket.h"

namespace sock {

int LastSocketError();

// 0 for a call that returned 0, else the last socket error.
inline int Status(int rc) { return rc == 0 ? 0 : LastSocketError(); }

// A byte count, or the last socket error for a negative count.
inline Result ByteCount(std::ptrdiff_t n) {
    if (n < 0) return {0, LastSocketError()};
    return {n, 0};
}

}  // namespace sock
