// Inside the standard streams and their tests only: the console calls
// through which standard input is told apart and read, so that a test can
// stand in for a console with what Wine's cannot produce (a read that
// Ctrl-C aborts with ERROR_OPERATION_ABORTED, as older consoles do). The
// program never changes them; a test replaces an entry for its own duration
// and puts it back.
#pragma once

#include <windows.h>

namespace cli {

struct ConsoleCalls {
    decltype(&::GetConsoleMode) mode;
    decltype(&::ReadConsoleW) read;
};

ConsoleCalls& TheConsoleCalls();

}  // namespace cli
