// The socket of one client connection, with everything that belongs to it
// (on Windows the event, the receive kept posted and its buffers), so that
// no state of a connection lives anywhere else. Calls return Winsock error
// numbers (see Socket.h) instead of raising.
//
// Receiving: ReceiveWithin waits for bytes at most for the time given and
// leaves nothing behind at its deadline but what the connection does anyway;
// TakeArrived never waits. Both give a view of the bytes received, valid
// until the next call on the socket. On Windows one overlapped receive is
// kept posted from Connect to Close; at a deadline it stays posted, and what
// it brings later is what the next call gives. On POSIX a wait is a poll and
// a receive, and a signal shortens no wait and stretches none.
//
// Close ends the stream for sending, takes what has already arrived (a
// bounded amount, without waiting) so that the system does not answer the
// peer with a reset for unread bytes, and closes the socket.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "Socket.h"

namespace sock {

struct Received {
    std::string_view bytes;  // empty with error 0: the peer ended the stream
    int error = 0;           // TimedOut: nothing came in time; WouldBlock: nothing has come yet
};

class ClientSocket {
public:
    static constexpr std::size_t kReceiveSize = 32768;
    // Close takes at most this much unread input before it closes.
    static constexpr std::size_t kCloseDrainBytes = 1 << 20;

    ClientSocket();
    ~ClientSocket();
    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    int Open();
    int Bind(Endpoint local);
    int SetNoDelay(bool on);
    // A blocking connect, given up after timeoutMs (TimedOut) when that is
    // over 0; on Windows it also posts the first receive.
    int Connect(Endpoint remote, int timeoutMs = 0);
    Result Send(const void* data, std::size_t size);
    Received ReceiveWithin(int timeoutMs);
    Received TakeArrived();
    void Close();

private:
    struct Platform;
    std::unique_ptr<Platform> p_;
};

}  // namespace sock
