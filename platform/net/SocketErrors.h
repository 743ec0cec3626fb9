// For the socket shim and the tools' socket calls (tools/net) only: the
// calling thread's last socket error as a Winsock number.
#pragma once

namespace sock {

int LastSocketError();

}  // namespace sock
