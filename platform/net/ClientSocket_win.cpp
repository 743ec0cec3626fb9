// The client socket over Winsock, without a receive time-out (after one,
// Microsoft documents the connection as indeterminate).
//
// Completion: each overlapped operation has a manual-reset event of its
// own, reset by Renew before the operation is posted; the system signals it
// when the operation completes. That signal is the one sign of completion
// taken anywhere here: the OVERLAPPED's Internal field, which
// HasOverlappedIoCompleted reads, is left to layered providers to use as
// they please, and the buffers and OVERLAPPEDs are freed only after the
// event says that the system is done with them.
//
// Receiving: an overlapped WSARecv is posted when a reading starts (the
// handler sends the request first) and waited for on its event (beside a
// stop event, when one is given) for the time left, rounded up; at the deadline it stays posted, and a
// later call takes what it brought. Its result is taken with
// WSAGetOverlappedResult. TakeArrived looks at a receive still posted (its
// event, without waiting), else asks FIONREAD (one request to Wine's
// server) and receives only what is there. Posting after the
// request keeps a reset visible as WSAECONNRESET under Wine, which reads a
// reset that is already there when a receive starts as an orderly end: a
// reset between two exchanges fails the send, and one during a reading
// completes the posted receive with it.
//
// Sending: an overlapped WSASend from a buffer of the socket's own, waited
// for until the deadline on its own event. At the deadline the send stays
// outstanding and the socket failed.
//
// Closing: closesocket cancels what is outstanding and still signals its
// event (for a send still outstanding, CancelIoEx is asked first, for Wine;
// its failure, as with a layered provider, changes nothing). Close waits for
// those events within a limit and frees the buffers, OVERLAPPEDs and events
// only after them. If the limit passes, they are left to the system (a
// deliberate leak) rather than freed under it.
#include "ClientSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

#include "SysUtils.h"
#include "SystemCalls_win.h"

namespace sock {

namespace {

std::atomic<int> abandoned{0};

Received Failure(int error) { return {ReceiveState::Failed, {}, error}; }

// A fresh OVERLAPPED for the next operation, with the same event, reset.
void Renew(WSAOVERLAPPED& op) {
    const HANDLE event = op.hEvent;
    op = WSAOVERLAPPED{};
    op.hEvent = event;
    WSAResetEvent(event);
}

// Whether the operation has completed: its event is signalled.
bool Completed(const WSAOVERLAPPED& op) { return WaitForSingleObject(op.hEvent, 0) == WAIT_OBJECT_0; }

// Waits until the operation has completed (its event is signalled) or the
// deadline has passed; false at the deadline, and on a failed wait with
// error set. A deadline that has passed already is a look at the event; a
// wait that ran out at the deadline ends there, without another look.
// With a stop event, it is waited for beside the operation's: once it is
// signalled the wait ends as at the deadline (Stopped tells the two apart).
bool AwaitCompletion(const WSAOVERLAPPED& op, MonotonicClock::time_point deadline, int& error,
                     HANDLE stop = nullptr,
                     MonotonicClock::time_point now = MonotonicClock::now()) {
    for (;; now = MonotonicClock::now()) {
        const DWORD wait =
            now >= deadline ? 0 : static_cast<DWORD>(MillisecondsUntil(deadline, now));
        const HANDLE events[] = {op.hEvent, stop};
        const DWORD waited = WaitForMultipleObjects(stop ? 2 : 1, events, FALSE, wait);
        if (waited == WAIT_OBJECT_0) return true;
        if (waited == WAIT_OBJECT_0 + 1) return false;
        if (waited != WAIT_TIMEOUT) {
            error = static_cast<int>(GetLastError());
            return false;
        }
        if (wait == 0 || MonotonicClock::now() >= deadline) return false;
    }
}

bool Stopped(HANDLE stop) { return stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0; }

}  // namespace

struct ClientSocket::Platform {
    SOCKET s = INVALID_SOCKET;
    WSAOVERLAPPED receiving{};
    WSAOVERLAPPED sending{};
    bool receivePosted = false;
    bool sendPosted = false;
    std::vector<char> into = std::vector<char>(kReceiveSize);   // the posted receive's
    std::vector<char> taken = std::vector<char>(kReceiveSize);  // the bytes given out last
    std::vector<char> out;                                      // the outstanding send's
    Received final{};  // once the stream ended or failed while receiving
    bool finished = false;
    int failed = 0;  // the error of a send that failed

    ~Platform() {
        if (receiving.hEvent) CloseHandle(receiving.hEvent);
        if (sending.hEvent) CloseHandle(sending.hEvent);
    }

    int MakeEvents() {
        receiving.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        sending.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        return receiving.hEvent && sending.hEvent ? 0 : static_cast<int>(GetLastError());
    }

    Received Finish(Received r) {
        finished = true;
        return final = r;
    }

    void PostReceive() {
        Renew(receiving);
        WSABUF buffer{static_cast<ULONG>(into.size()), into.data()};
        DWORD flags = 0;
        if (TheSystemCalls().receive(s, &buffer, 1, nullptr, &flags, &receiving, nullptr) == 0 ||
            WSAGetLastError() == WSA_IO_PENDING) {
            receivePosted = true;
        } else {
            Finish(Failure(WSAGetLastError()));
        }
    }

    // The posted receive has completed: its bytes, or how the stream ended.
    Received Collect() {
        DWORD count = 0;
        DWORD flags = 0;
        const BOOL ok = TheSystemCalls().overlappedResult(s, &receiving, &count, FALSE, &flags);
        receivePosted = false;
        if (!ok) return Finish(Failure(WSAGetLastError()));
        if (count == 0) return Finish({ReceiveState::Ended, {}, 0});
        std::swap(into, taken);
        return {ReceiveState::Bytes, {taken.data(), count}, 0};
    }

    // What is there already, with no receive posted: FIONREAD, then a
    // receive of that much, which does not wait.
    Received ReceiveWhatIsThere() {
        u_long count = 0;
        if (ioctlsocket(s, FIONREAD, &count) != 0) return Failure(WSAGetLastError());
        if (count == 0) return {};
        const int size = static_cast<int>(count < taken.size() ? count : taken.size());
        const int n = recv(s, taken.data(), size, 0);
        if (n == SOCKET_ERROR) return Finish(Failure(WSAGetLastError()));
        if (n == 0) return Finish({ReceiveState::Ended, {}, 0});
        return {ReceiveState::Bytes, {taken.data(), static_cast<std::size_t>(n)}, 0};
    }

    // One overlapped send of what is left; the count handed over, or an
    // error. At the deadline the send stays outstanding.
    int SendOnce(const char* data, std::size_t size, MonotonicClock::time_point deadline,
                 std::size_t& sent) {
        out.assign(data, data + (size > 0x40000000 ? 0x40000000 : size));
        Renew(sending);
        WSABUF buffer{static_cast<ULONG>(out.size()), out.data()};
        if (TheSystemCalls().send(s, &buffer, 1, nullptr, 0, &sending, nullptr) != 0 &&
            WSAGetLastError() != WSA_IO_PENDING)
            return WSAGetLastError();
        sendPosted = true;
        int error = error::kTimedOut;
        if (!AwaitCompletion(sending, deadline, error)) return error;
        DWORD count = 0;
        DWORD flags = 0;
        sendPosted = false;
        if (!TheSystemCalls().overlappedResult(s, &sending, &count, FALSE, &flags))
            return WSAGetLastError();
        sent = count;
        return 0;
    }

    // The end of a connect started without blocking: 0, its error, or
    // TimedOut. A failed connect shows in select's exception set.
    int ConnectedWithin(MonotonicClock::duration limit) {
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        const auto us = std::chrono::ceil<std::chrono::microseconds>(limit).count();
        timeval within{static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
        const int rc = select(0, nullptr, &writable, &failed, &within);
        if (rc == SOCKET_ERROR) return WSAGetLastError();
        if (rc == 0) return error::kTimedOut;
        if (!FD_ISSET(s, &failed)) return 0;
        int err = 0;
        int len = sizeof err;
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
        return err != 0 ? err : error::kConnectionRefused;
    }

    // Takes input until the peer's end of stream, within the limits.
    void DrainUntilPeerEnds();
    Received ReceiveUntil(MonotonicClock::time_point deadline, HANDLE stop = nullptr,
                          MonotonicClock::time_point now = MonotonicClock::now());
};

Received ClientSocket::Platform::ReceiveUntil(MonotonicClock::time_point deadline, HANDLE stop,
                                              MonotonicClock::time_point now) {
    if (failed) return Failure(failed);
    if (finished) return final;
    if (!receivePosted) PostReceive();
    if (finished) return final;
    int error = 0;
    if (!AwaitCompletion(receiving, deadline, error, stop, now)) {
        if (error) return Failure(error);
        if (Stopped(stop)) return {ReceiveState::Stopped, {}, 0};
        return {ReceiveState::DeadlinePassed, {}, 0};
    }
    return Collect();
}

void ClientSocket::Platform::DrainUntilPeerEnds() {
    const MonotonicClock::time_point deadline = MonotonicClock::now() + kCloseDrain;
    for (std::size_t taken = 0; taken < kCloseDrainBytes;) {
        const Received r = ReceiveUntil(deadline);
        if (r.state != ReceiveState::Bytes) return;
        taken += r.bytes.size();
    }
}

ClientSocket::ClientSocket() : p_(std::make_unique<Platform>()) {}

ClientSocket::~ClientSocket() { Close(); }

int ClientSocket::AbandonedOnClose() { return abandoned; }

int ClientSocket::Open() {
    Close();
    p_ = std::make_unique<Platform>();
    if (const int err = p_->MakeEvents()) return err;
    const Result made = OpenTcp();
    if (!made.ok()) return made.error;
    p_->s = static_cast<SOCKET>(made.value);
    return 0;
}

int ClientSocket::Bind(Endpoint local) { return sock::Bind(static_cast<Handle>(p_->s), local); }

int ClientSocket::SetNoDelay(bool on) { return sock::SetNoDelay(static_cast<Handle>(p_->s), on); }

// With a limit the socket connects without blocking and is waited for until
// the limit; it blocks again afterwards.
int ClientSocket::Connect(Endpoint remote, Clock::duration limit) {
    const Handle handle = static_cast<Handle>(p_->s);
    if (limit <= Clock::duration::zero()) return sock::Connect(handle, remote);
    u_long nonBlocking = 1;
    ioctlsocket(p_->s, FIONBIO, &nonBlocking);
    int err = sock::Connect(handle, remote);
    if (err == error::kWouldBlock) err = p_->ConnectedWithin(limit);
    nonBlocking = 0;
    ioctlsocket(p_->s, FIONBIO, &nonBlocking);
    return err;
}

// The receive of the reply is posted right after the request.
int ClientSocket::SendAll(const void* data, std::size_t size, Clock::time_point deadline) {
    const char* next = static_cast<const char*>(data);
    while (p_->failed == 0 && size > 0) {
        std::size_t sent = 0;
        p_->failed = p_->SendOnce(next, size, deadline, sent);
        next += sent;
        size -= sent;
    }
    if (p_->failed == 0 && !p_->finished && !p_->receivePosted) p_->PostReceive();
    return p_->failed;
}

Received ClientSocket::ReceiveUntil(Clock::time_point deadline, Handle stop,
                                    Clock::time_point now) {
    return p_->ReceiveUntil(deadline, stop == kInvalidHandle ? nullptr : reinterpret_cast<HANDLE>(stop),
                            now);
}

Received ClientSocket::TakeArrived() {
    if (p_->failed) return Failure(p_->failed);
    if (p_->finished) return p_->final;
    if (!p_->receivePosted) return p_->ReceiveWhatIsThere();
    if (!Completed(p_->receiving)) return {};
    return p_->Collect();
}

// A socket that failed, or whose peer has ended already, closes at once.
void ClientSocket::Close() {
    Platform& p = *p_;
    if (p.s == INVALID_SOCKET) return;
    if (p.failed == 0 && !p.finished && shutdown(p.s, SD_SEND) == 0) p.DrainUntilPeerEnds();
    // Wine 8 lets a send outstanding when the socket closes go on (Windows
    // cancels it): cancel it first; closesocket does what is left.
    if (p.sendPosted) CancelIoEx(reinterpret_cast<HANDLE>(p.s), &p.sending);
    TheSystemCalls().close(p.s);
    p.s = INVALID_SOCKET;
    const MonotonicClock::time_point limit = MonotonicClock::now() + kCloseCompletionLimit;
    int error = 0;
    const bool done = (!p.receivePosted || AwaitCompletion(p.receiving, limit, error)) &&
                      (!p.sendPosted || AwaitCompletion(p.sending, limit, error));
    if (!done) {
        (void)p_.release();  // the system may still write into it
        ++abandoned;
    }
    p_ = std::make_unique<Platform>();
}

}  // namespace sock
