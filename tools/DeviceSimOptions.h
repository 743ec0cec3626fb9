// The simulator's command line, without I/O: each option at most once, each
// number a plain decimal in its range (digits only: no sign, no blank), the
// address in 127.0.0.0/8. Wrong usage is a UsageError whose text names the
// problem in one line; the usage text itself is kUsage.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceSimRules.h"

namespace devicesim {

extern const char kUsage[];

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    bool help = false;  // --help or -h: nothing else counts
    std::string address = "127.0.0.1";
    std::uint16_t port = 55000;
    Behaviour behaviour;
    std::string scriptPath;              // empty: no script
    std::optional<std::uint32_t> seed;   // none: a new seed each run
    long maxSeconds = 0;                 // 0: no limit
    int maxClients = 8;
    long idleSeconds = 0;                // 0: off
};

// arguments without the program's name; throws UsageError.
Options ParseOptions(const std::vector<std::string>& arguments);

}  // namespace devicesim
