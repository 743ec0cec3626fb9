// The simulator's stop request: SIGTERM or SIGINT on POSIX, Ctrl+C or
// Ctrl+Break on Windows. After Install, the first such signal sets the
// request and nothing else; the simulator looks at it between waits and
// ends in order (connections closed, the log written whole, status 0).
#pragma once

namespace simstop {

void Install();
bool Requested();
// The name of the signal that asked, e.g. "SIGTERM"; empty while none did.
const char* SignalName();

}  // namespace simstop
