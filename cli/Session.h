// One run of the sorvin tool: reads the command line, connects through the
// device link, makes the exchanges on that one connection and prints them.
// Returns the exit status:
//   0  every exchange answered (for "zero": answered "0")
//   1  some exchange failed or was not answered
//   2  wrong usage; nothing was sent
//   3  the connection failed
#pragma once

#include <cstdio>
#include <vector>

#include "SysUtils.h"

namespace cli {

inline constexpr int kAllAnswered = 0;
inline constexpr int kSomeFailed = 1;
inline constexpr int kWrongUsage = 2;
inline constexpr int kConnectionFailed = 3;

int Run(const std::vector<String>& arguments, std::FILE* out, std::FILE* err);

}  // namespace cli
