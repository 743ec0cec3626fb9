// Stop requests on POSIX: a handler for SIGTERM and SIGINT that only sets a
// flag (all that a handler may do).
#include "DeviceSimStop.h"

#include <csignal>

namespace simstop {

namespace {

volatile std::sig_atomic_t received = 0;

extern "C" void OnSignal(int number) {
    if (received == 0) received = number;
}

}  // namespace

void Install() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool Requested() { return received != 0; }

const char* SignalName() {
    switch (received) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: return "";
    }
}

}  // namespace simstop
