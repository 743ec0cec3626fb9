// One run of the sorvin-cli tool: reads the command line, connects through the
// device link, makes the exchanges on that one connection and writes a record
// of each as soon as it ends, then releases the connection in order. At the
// end, whatever ended the run, the progress line (on a terminal) is cleared,
// the summary printed (--summary, or standard error a terminal) and the chart
// written (--plot; not when the connection failed). Returns the exit status:
//   0    every exchange answered (for "zero": answered "0")
//   1    some exchange failed or was not answered, or the link failed
//   2    wrong usage; nothing was sent
//   3    the connection failed
//   4    the output could not be written (the run stopped there), or the chart
//   129  hung up (SIGHUP)
//   130  interrupted (SIGINT, Ctrl-C, Ctrl-Break)
//   143  terminated (SIGTERM; on Windows the console closing, log-off, shut-down)
#pragma once

#include <vector>

#include "Streams.h"
#include "SysUtils.h"

namespace cli {

inline constexpr int kAllAnswered = 0;
inline constexpr int kSomeFailed = 1;
inline constexpr int kWrongUsage = 2;
inline constexpr int kConnectionFailed = 3;
inline constexpr int kOutputFailed = 4;
inline constexpr int kHungUp = 129;
inline constexpr int kInterrupted = 130;
inline constexpr int kTerminated = 143;

int Run(const std::vector<String>& arguments, Streams& streams);

}  // namespace cli
