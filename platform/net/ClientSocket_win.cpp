// The client socket over Winsock: from Connect to Close one overlapped
// WSARecv with an event stays posted into a buffer of the socket's own. A
// wait is WaitForSingleObject for the time left; at the deadline the receive
// stays posted. The event resets itself when a wait ends on it, so posting
// costs no call to reset it; a signal left over from a completion taken
// without a wait only makes the next wait look once more. Each completion
// is taken with WSAGetOverlappedResult, and the next receive is posted into
// the other buffer at once, so that the bytes just taken stay valid until
// the next call. A reset that arrives while the receive is posted completes
// it with WSAECONNRESET.
#include "ClientSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "SysUtils.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace sock {

struct ClientSocket::Platform {
    SOCKET s = INVALID_SOCKET;
    WSAEVENT event = WSA_INVALID_EVENT;
    WSAOVERLAPPED posted{};
    std::vector<char> into = std::vector<char>(kReceiveSize);   // the posted receive's
    std::vector<char> taken = std::vector<char>(kReceiveSize);  // the bytes given out last
    bool pending = false;
    Received final{};  // once nothing is posted any more: the end of stream or the error

    void Post() {
        posted = WSAOVERLAPPED{};
        posted.hEvent = event;
        WSABUF buffer{static_cast<ULONG>(into.size()), into.data()};
        DWORD flags = 0;
        if (WSARecv(s, &buffer, 1, nullptr, &flags, &posted, nullptr) == 0 ||
            WSAGetLastError() == WSA_IO_PENDING) {
            pending = true;
        } else {
            final = {{}, WSAGetLastError()};
        }
    }

    // The posted receive has completed: its bytes, and the next one posted.
    Received Collect() {
        DWORD count = 0;
        DWORD flags = 0;
        const BOOL ok = WSAGetOverlappedResult(s, &posted, &count, FALSE, &flags);
        pending = false;
        if (!ok) return final = {{}, WSAGetLastError()};
        if (count == 0) return final = {{}, 0};
        std::swap(into, taken);
        Post();
        return {std::string_view(taken.data(), count), 0};
    }

    // The end of a connect started without blocking: 0, its error, or
    // TimedOut.
    int ConnectedWithin(int timeoutMs) {
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        const int rc = select(0, nullptr, &writable, &failed, &limit);
        if (rc == SOCKET_ERROR) return WSAGetLastError();
        if (rc == 0) return error::kTimedOut;
        if (!FD_ISSET(s, &failed)) return 0;
        int err = 0;
        int len = sizeof err;
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
        return err != 0 ? err : error::kConnectionRefused;
    }

    void CancelPosted() {
        if (!pending) return;
        CancelIoEx(reinterpret_cast<HANDLE>(s), &posted);
        DWORD count = 0;
        DWORD flags = 0;
        WSAGetOverlappedResult(s, &posted, &count, TRUE, &flags);
        pending = false;
    }
};

ClientSocket::ClientSocket() : p_(std::make_unique<Platform>()) {}

ClientSocket::~ClientSocket() { Close(); }

int ClientSocket::Open() {
    Close();
    const Result made = OpenTcp();
    if (!made.ok()) return made.error;
    p_->s = static_cast<SOCKET>(made.value);
    p_->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!p_->event) {
        p_->event = WSA_INVALID_EVENT;
        const int err = static_cast<int>(GetLastError());
        Close();
        return err;
    }
    p_->final = {};
    return 0;
}

int ClientSocket::Bind(Endpoint local) { return sock::Bind(static_cast<Handle>(p_->s), local); }

int ClientSocket::SetNoDelay(bool on) { return sock::SetNoDelay(static_cast<Handle>(p_->s), on); }

// With a limit the socket connects without blocking and is waited for with
// select until the deadline (the failure shows in the exception set); it
// blocks again afterwards.
int ClientSocket::Connect(Endpoint remote, int timeoutMs) {
    const Handle handle = static_cast<Handle>(p_->s);
    int err = 0;
    if (timeoutMs <= 0) {
        err = sock::Connect(handle, remote);
    } else {
        u_long nonBlocking = 1;
        ioctlsocket(p_->s, FIONBIO, &nonBlocking);
        err = sock::Connect(handle, remote);
        if (err == error::kWouldBlock) err = p_->ConnectedWithin(timeoutMs);
        nonBlocking = 0;
        ioctlsocket(p_->s, FIONBIO, &nonBlocking);
    }
    if (err != 0) return err;
    p_->Post();
    return 0;
}

Result ClientSocket::Send(const void* data, std::size_t size) {
    return sock::Send(static_cast<Handle>(p_->s), data, size);
}

Received ClientSocket::ReceiveWithin(int timeoutMs) {
    const std::int64_t deadline = MonotonicMilliseconds() + timeoutMs;
    while (p_->pending && !HasOverlappedIoCompleted(&p_->posted)) {
        const std::int64_t left = deadline - MonotonicMilliseconds();
        const DWORD waited =
            WaitForSingleObject(p_->event, left > 0 ? static_cast<DWORD>(left) : 0);
        if (waited == WAIT_TIMEOUT) return {{}, error::kTimedOut};
        if (waited != WAIT_OBJECT_0) return {{}, static_cast<int>(GetLastError())};
    }
    return p_->pending ? p_->Collect() : p_->final;
}

// HasOverlappedIoCompleted asks without waiting; the event is not touched.
Received ClientSocket::TakeArrived() {
    if (!p_->pending) return p_->final;
    if (!HasOverlappedIoCompleted(&p_->posted)) return {{}, error::kWouldBlock};
    return p_->Collect();
}

void ClientSocket::Close() {
    if (p_->s != INVALID_SOCKET) {
        shutdown(p_->s, SD_SEND);
        std::size_t taken = 0;
        for (Received r = TakeArrived();
             r.error == 0 && !r.bytes.empty() && taken < kCloseDrainBytes; r = TakeArrived()) {
            taken += r.bytes.size();
        }
        p_->CancelPosted();
        closesocket(p_->s);
        p_->s = INVALID_SOCKET;
    }
    if (p_->event != WSA_INVALID_EVENT) {
        CloseHandle(p_->event);
        p_->event = WSA_INVALID_EVENT;
    }
}

}  // namespace sock
