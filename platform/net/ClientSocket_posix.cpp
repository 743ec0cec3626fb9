// The client socket over POSIX. A reading is one blocking recv under a
// receive time-out (SO_RCVTIMEO) that ends a little before the deadline,
// since that time-out runs on the scheduler's tick, then, if nothing came,
// a poll for the rest of the time and a receive that does not block. A
// signal that cuts a wait short leaves only the time left to wait, with
// poll. The receive time-out is set only when it changes, so a reading
// costs one call when the reply comes in time. Longer waits (a wait of most
// of a second, the close) and waits that watch a stop descriptor only poll. (The ban on receive time-outs is for
// Winsock, where a timed-out receive leaves the connection indeterminate; on
// POSIX it is well defined.)
//
// A send that does not block goes first; when the system's buffer is full,
// poll for POLLOUT for the time left before the next.
#include "ClientSocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "PollWait_posix.h"
#include "SocketErrors.h"
#include "SysUtils.h"
#include "SystemCalls_posix.h"

namespace sock {

namespace {

using Clock = MonotonicClock;

// The receive time-out ends this much before the deadline: more than the
// scheduler's tick by which it may run late.
constexpr std::chrono::milliseconds kReceiveTimeoutMargin{10};
// The longest wait begun with the receive time-out. The kernel's timer wheel
// keeps a timer this short to within a tick or two at the usual tick rates
// (up to 210 ms to the tick at 300 Hz, 8 ms steps from 64 ms at 1000 Hz); a
// longer one may run late by tens of milliseconds, more than the margin, so a
// longer wait polls: it is rare, and its cost does not count.
constexpr std::chrono::milliseconds kReceiveTimeoutLongest{200};

std::atomic<int> abandoned{0};

}  // namespace

SystemCalls& TheSystemCalls() {
    static SystemCalls calls{::recv};
    return calls;
}

struct ClientSocket::Platform {
    int fd = -1;
    int failed = 0;         // the error of a send that failed
    bool finished = false;  // the stream ended or failed while receiving
    int receiveTimeoutMs = 0;  // SO_RCVTIMEO as last set; 0: none
    std::vector<char> buffer = std::vector<char>(kReceiveSize);

    Received Outcome(ssize_t n) {
        if (n > 0) return {ReceiveState::Bytes, {buffer.data(), static_cast<std::size_t>(n)}, 0};
        finished = true;
        if (n == 0) return {ReceiveState::Ended, {}, 0};
        return {ReceiveState::Failed, {}, LastSocketError()};
    }

    // One receive; NothingYet when nothing was there (or, blocking, when the
    // receive time-out ended it or a signal cut it short).
    Received ReceiveOnce(int flags) {
        const ssize_t n = TheSystemCalls().recv(fd, buffer.data(), buffer.size(), flags);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return {};
        return Outcome(n);
    }

    // A blocking receive for at most ms.
    Received ReceiveWithTimeout(int ms) {
        if (ms != receiveTimeoutMs) {
            const timeval limit{ms / 1000, (ms % 1000) * 1000};
            if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0)
                return {ReceiveState::Failed, {}, LastSocketError()};
            receiveTimeoutMs = ms;
        }
        return ReceiveOnce(0);
    }

    // Waits with poll until bytes come, the deadline passes or the stop
    // descriptor (none when negative) becomes readable.
    Received PollUntil(Clock::time_point deadline, int stopFd = -1) {
        for (;;) {
            const Polled waited = sock::PollUntil(fd, POLLIN, deadline, stopFd);
            if (waited.state == PollState::Failed) return {ReceiveState::Failed, {}, waited.error};
            if (waited.state == PollState::TimedOut) return {ReceiveState::DeadlinePassed, {}, 0};
            if (waited.state == PollState::Stopped) return {ReceiveState::Stopped, {}, 0};
            const Received r = ReceiveOnce(MSG_DONTWAIT);
            if (r.state != ReceiveState::NothingYet) return r;
        }
    }

    // Waits until the socket takes more bytes (or, connecting, until the
    // connect has ended), at most until the deadline.
    int WaitWritable(Clock::time_point deadline) const {
        const Polled waited = sock::PollUntil(fd, POLLOUT, deadline);
        if (waited.state == PollState::Failed) return waited.error;
        return waited.state == PollState::TimedOut ? error::kTimedOut : 0;
    }

    // Takes input until the peer's end of stream, within the limits.
    void DrainUntilPeerEnds() {
        const Clock::time_point deadline = Clock::now() + kCloseDrain;
        for (std::size_t taken = 0; taken < kCloseDrainBytes;) {
            const Received r = PollUntil(deadline);
            if (r.state != ReceiveState::Bytes) return;
            taken += r.bytes.size();
        }
    }
};

namespace {

// The outcome of a connect that went on in the background.
int ConnectError(int fd) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return LastSocketError();
    errno = err;
    return err == 0 ? 0 : LastSocketError();
}

}  // namespace

ClientSocket::ClientSocket() : p_(std::make_unique<Platform>()) {}

ClientSocket::~ClientSocket() { Close(); }

int ClientSocket::AbandonedOnClose() { return abandoned; }

int ClientSocket::Open() {
    Close();
    *p_ = Platform{};
    const Result made = OpenTcp();
    if (made.ok()) p_->fd = static_cast<int>(made.value);
    return made.error;
}

int ClientSocket::Bind(Endpoint local) { return sock::Bind(p_->fd, local); }

int ClientSocket::SetNoDelay(bool on) { return sock::SetNoDelay(p_->fd, on); }

// With a limit the socket connects without blocking, is waited for until the
// deadline, and then blocks again as before.
int ClientSocket::Connect(Endpoint remote, Clock::duration limit) {
    if (limit <= Clock::duration::zero()) return sock::Connect(p_->fd, remote);
    const int flags = fcntl(p_->fd, F_GETFL);
    fcntl(p_->fd, F_SETFL, flags | O_NONBLOCK);
    int result = sock::Connect(p_->fd, remote);
    if (result == error::kWouldBlock || result == error::kInProgress) {
        result = p_->WaitWritable(Clock::now() + limit);
        if (result == 0) result = ConnectError(p_->fd);
    }
    fcntl(p_->fd, F_SETFL, flags);
    return result;
}

// MSG_NOSIGNAL: a peer that has gone gives an error here, never SIGPIPE.
int ClientSocket::SendAll(const void* data, std::size_t size, Clock::time_point deadline) {
    const char* next = static_cast<const char*>(data);
    while (p_->failed == 0 && size > 0) {
        const ssize_t n = send(p_->fd, next, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) {
            next += n;
            size -= static_cast<std::size_t>(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            p_->failed = p_->WaitWritable(deadline);
        } else if (errno != EINTR) {
            p_->failed = LastSocketError();
        }
    }
    return p_->failed;
}

// SO_RCVTIMEO takes whole milliseconds here, the one place the time left
// becomes a number.
Received ClientSocket::ReceiveUntil(Clock::time_point deadline, Handle stop,
                                    Clock::time_point now) {
    if (p_->failed) return {ReceiveState::Failed, {}, p_->failed};
    if (stop != kInvalidHandle) return p_->PollUntil(deadline, static_cast<int>(stop));
    const Clock::duration left = deadline - now;
    if (left > kReceiveTimeoutMargin && left <= kReceiveTimeoutLongest) {
        const auto first = std::chrono::ceil<std::chrono::milliseconds>(left - kReceiveTimeoutMargin);
        const Received r = p_->ReceiveWithTimeout(static_cast<int>(first.count()));
        if (r.state != ReceiveState::NothingYet) return r;
    }
    return p_->PollUntil(deadline);
}

Received ClientSocket::TakeArrived() {
    if (p_->failed) return {ReceiveState::Failed, {}, p_->failed};
    return p_->ReceiveOnce(MSG_DONTWAIT);
}

// A socket that failed, or whose peer has ended already, closes at once.
void ClientSocket::Close() {
    if (p_->fd < 0) return;
    if (p_->failed == 0 && !p_->finished && shutdown(p_->fd, SHUT_WR) == 0)
        p_->DrainUntilPeerEnds();
    sock::Close(p_->fd);
    p_->fd = -1;
}

}  // namespace sock
