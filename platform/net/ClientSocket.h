// The socket of one client connection, with everything that belongs to it
// (on Windows the events, the outstanding receive and send and their
// buffers), so that no state of a connection lives anywhere else. Calls
// return results instead of raising; errors are Winsock error numbers (see
// Socket.h). Deadlines are points on MonotonicClock.
//
// Receiving: ReceiveUntil waits for bytes at most until the deadline, or
// until a stop is asked for (stop: a descriptor that becomes readable on
// POSIX, an event that is signalled on Windows; kInvalidHandle: none), and
// TakeArrived never waits. Their outcome is a state of its own: "the
// deadline passed" and "nothing has come yet" are never error numbers, so
// any error number, 10060 and 10035 included, is a failure the system
// reported. Bytes are a view valid until the next call on the socket. On
// Windows the receive posted for a reading stays posted at its deadline,
// and what it brings later is what the next call gives.
//
// Sending: SendAll hands all the bytes to the system by its deadline or
// fails with TimedOut. A send that fails leaves the socket failed: a request
// partly sent leaves the stream unusable, so every later call gives the
// same error.
//
// Close ends the stream for sending, takes input until the peer ends its
// side too (bounded in time and bytes; no wait when the peer ends at once),
// so that the system does not answer the peer with a reset for unread
// bytes, and closes the socket. It never waits without a limit: what the
// system may still write into after the limit is left to it, not freed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "Socket.h"
#include "SysUtils.h"

namespace sock {

enum class ReceiveState {
    Bytes,           // bytes came
    Ended,           // the peer ended the stream
    Failed,          // the system reported an error
    DeadlinePassed,  // ReceiveUntil: nothing came before the deadline
    NothingYet,      // TakeArrived: nothing has come
    Stopped,         // ReceiveUntil: a stop was asked for before anything came
};

struct Received {
    ReceiveState state = ReceiveState::NothingYet;
    std::string_view bytes;  // with Bytes
    int error = 0;           // with Failed
};

class ClientSocket {
public:
    using Clock = MonotonicClock;

    static constexpr std::size_t kReceiveSize = 32768;
    // Close waits at most this long for the peer's end of stream, and takes
    // at most this much input meanwhile.
    static constexpr std::chrono::milliseconds kCloseDrain{1000};
    static constexpr std::size_t kCloseDrainBytes = 16 << 20;
    // After closing, how long Close waits for the system to finish with a
    // receive or send still outstanding (Windows).
    static constexpr std::chrono::milliseconds kCloseCompletionLimit{500};

    ClientSocket();
    ~ClientSocket();
    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    int Open();
    int Bind(Endpoint local);
    int SetNoDelay(bool on);
    // A blocking connect, given up after limit (TimedOut) when that is over
    // zero; without a limit of its own otherwise.
    int Connect(Endpoint remote, Clock::duration limit = Clock::duration::zero());
    int SendAll(const void* data, std::size_t size, Clock::time_point deadline);
    // now: the time as the caller read it last, from which the wait counts.
    Received ReceiveUntil(Clock::time_point deadline, Handle stop = kInvalidHandle,
                          Clock::time_point now = Clock::now());
    Received TakeArrived();
    void Close();

    // How many times, in this process, Close left buffers to the system
    // because an outstanding operation did not complete within the limit.
    static int AbandonedOnClose();

private:
    struct Platform;
    std::unique_ptr<Platform> p_;
};

}  // namespace sock
