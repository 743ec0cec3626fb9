// The tools' timed socket calls: the one wait, then the plain call.
#include "SocketTools.h"

#include "SocketWait.h"

namespace sock {

Result AcceptWithin(Handle socket, int timeoutMs) {
    if (const int err = simwait::WaitFor(socket, simwait::Ready::ToReceive, timeoutMs))
        return {0, err};
    return Accept(socket);
}

Result ReceiveWithin(Handle socket, void* data, std::size_t size, int timeoutMs) {
    if (const int err = simwait::WaitFor(socket, simwait::Ready::ToReceive, timeoutMs))
        return {0, err};
    return Receive(socket, data, size);
}

}  // namespace sock
