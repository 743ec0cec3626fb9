// Inside the socket layer and its tests only: the system calls through which
// the client socket receives, so that a test can stand in for the system
// with a failure that loopback cannot produce (a connection the system gave
// up on). The program never changes them; a test replaces an entry for its
// own duration and puts it back.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace sock {

struct SystemCalls {
    ssize_t (*recv)(int fd, void* buffer, std::size_t size, int flags);
};

SystemCalls& TheSystemCalls();

}  // namespace sock
