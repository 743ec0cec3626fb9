// Inside the socket shim only: the receive time-out last set on each open
// socket. A wait for data is a receive under the socket's own time-out, and
// nearly every wait asks for the same time-out as the one before, so the
// option is set only when it changes: on some hosts setting it costs a third
// of a whole exchange. A socket's entry goes when the shim closes it; the
// lock makes the table safe for sockets used from different threads.
#pragma once

#include <mutex>
#include <unordered_map>

#include "Socket.h"

namespace sock {

class ReceiveTimeouts {
public:
    // Calls apply(timeoutMs), which sets the option and returns an error
    // number or 0, unless the socket has that time-out already.
    template <class Apply>
    int Set(Handle socket, int timeoutMs, Apply apply) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            const auto known = limits_.find(socket);
            if (known != limits_.end() && known->second == timeoutMs) return 0;
        }
        const int err = apply(timeoutMs);
        const std::lock_guard<std::mutex> hold(lock_);
        if (err == 0) {
            limits_[socket] = timeoutMs;
        } else {
            limits_.erase(socket);
        }
        return err;
    }

    void Forget(Handle socket) {
        const std::lock_guard<std::mutex> hold(lock_);
        limits_.erase(socket);
    }

    static ReceiveTimeouts& OfOpenSockets() {
        static ReceiveTimeouts table;
        return table;
    }

private:
    std::mutex lock_;
    std::unordered_map<Handle, int> limits_;
};

}  // namespace sock
