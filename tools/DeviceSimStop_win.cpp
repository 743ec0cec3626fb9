// Stop requests on Windows: a console control handler for Ctrl+C and
// Ctrl+Break that only sets a flag. It runs on a thread of its own, which
// the system starts for it.
#include "DeviceSimStop.h"

#include <windows.h>

#include <atomic>

namespace simstop {

namespace {

constexpr DWORD kNone = 0xFFFFFFFF;  // CTRL_C_EVENT is 0
std::atomic<DWORD> received{kNone};

BOOL WINAPI OnControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    DWORD none = kNone;
    received.compare_exchange_strong(none, event);
    return TRUE;
}

}  // namespace

void Install() {
    SetConsoleCtrlHandler(OnControl, TRUE);
}

bool Requested() { return received != kNone; }

const char* SignalName() {
    switch (received) {
    case CTRL_C_EVENT: return "Ctrl+C";
    case CTRL_BREAK_EVENT: return "Ctrl+Break";
    default: return "";
    }
}

}  // namespace simstop
