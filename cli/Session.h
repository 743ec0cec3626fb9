// One run of the sorvin-cli tool: reads the command line, connects to each
// device through a device link of its own, makes each device's exchanges on
// its connection, the devices side by side, and writes a record of each
// exchange as soon as it ends, then releases the connections in order. With
// --reconnect a link that fails is connected again on a bounded back-off and
// the device's run goes on. At the end, whatever ended the run, the progress
// line (on a terminal) is cleared, the summary printed (--summary, or
// standard error a terminal) and the chart written (--plot; not when no
// connection was made). Returns the exit status, the worst of the devices'
// (3 over 1 over 0), unless the output failed or a stop was asked for:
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
