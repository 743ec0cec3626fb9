// Inside the socket shim only: the calling thread's last socket error as a
// Winsock number.
#pragma once

namespace sock {

int LastSocketError();

}  // namespace sock
