// The one wait of the tools' sockets: for the simulator, which keeps its
// sockets non-blocking so that no call waits longer than the caller allows,
// and for the timed accept and receive of SocketTools.h. A wait returns 0
// when the socket is ready, sock::error::kTimedOut when timeoutMs passed
// first, or another Winsock error number. A negative timeout waits without
// limit.
#pragma once

#include "Socket.h"

namespace simwait {

enum class Ready { ToReceive, ToSend };

int WaitFor(sock::Handle socket, Ready what, int timeoutMs);
int SetNonBlocking(sock::Handle socket);

}  // namespace simwait
