// The client socket over POSIX: a wait is a poll for the time left on the
// monotonic clock, then a receive that does not block. A signal that ends a
// poll early restarts it for what is left of the same deadline.
#include "ClientSocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "SocketErrors.h"
#include "SysUtils.h"

namespace sock {

struct ClientSocket::Platform {
    int fd = -1;
    std::vector<char> buffer = std::vector<char>(kReceiveSize);

    // One receive that does not wait; WouldBlock when nothing is there.
    Received Take() {
        for (;;) {
            const ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n >= 0) return {std::string_view(buffer.data(), static_cast<std::size_t>(n)), 0};
            if (errno != EINTR) return {{}, LastSocketError()};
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

int ClientSocket::Open() {
    Close();
    const Result made = OpenTcp();
    if (made.ok()) p_->fd = static_cast<int>(made.value);
    return made.error;
}

int ClientSocket::Bind(Endpoint local) { return sock::Bind(p_->fd, local); }

int ClientSocket::SetNoDelay(bool on) { return sock::SetNoDelay(p_->fd, on); }

// With a limit the socket connects without blocking, is waited for until the
// deadline, and then blocks again as before.
int ClientSocket::Connect(Endpoint remote, int timeoutMs) {
    if (timeoutMs <= 0) return sock::Connect(p_->fd, remote);
    const int flags = fcntl(p_->fd, F_GETFL);
    fcntl(p_->fd, F_SETFL, flags | O_NONBLOCK);
    int result = sock::Connect(p_->fd, remote);
    if (result == error::kWouldBlock || result == error::kInProgress) {
        const std::int64_t deadline = MonotonicMilliseconds() + timeoutMs;
        result = error::kTimedOut;
        for (std::int64_t left = timeoutMs; left > 0; left = deadline - MonotonicMilliseconds()) {
            pollfd pfd{p_->fd, POLLOUT, 0};
            const int rc = poll(&pfd, 1, static_cast<int>(left));
            if (rc < 0 && errno == EINTR) continue;
            if (rc != 0) result = ConnectError(p_->fd);
            break;
        }
    }
    fcntl(p_->fd, F_SETFL, flags);
    return result;
}

Result ClientSocket::Send(const void* data, std::size_t size) {
    return sock::Send(p_->fd, data, size);
}

Received ClientSocket::ReceiveWithin(int timeoutMs) {
    const std::int64_t deadline = MonotonicMilliseconds() + timeoutMs;
    for (;;) {
        const std::int64_t left = deadline - MonotonicMilliseconds();
        pollfd pfd{p_->fd, POLLIN, 0};
        const int rc = poll(&pfd, 1, left > 0 ? static_cast<int>(left) : 0);
        if (rc > 0) {
            const Received r = p_->Take();
            if (r.error != error::kWouldBlock) return r;
        } else if (rc == 0) {
            return {{}, error::kTimedOut};
        } else if (errno != EINTR) {
            return {{}, LastSocketError()};
        }
    }
}

Received ClientSocket::TakeArrived() { return p_->Take(); }

void ClientSocket::Close() {
    if (p_->fd < 0) return;
    shutdown(p_->fd, SHUT_WR);
    std::size_t taken = 0;
    for (Received r = p_->Take(); r.error == 0 && !r.bytes.empty() && taken < kCloseDrainBytes;
         r = p_->Take()) {
        taken += r.bytes.size();
    }
    sock::Close(p_->fd);
    p_->fd = -1;
}

}  // namespace sock
