// Runs this build's sorvin (cli/sorvin, or cli\sorvin.exe, in the nearest
// folder above the test program) with arguments, and returns its exit status
// and what it wrote. Its input is empty; the wait is bounded (kRunLimitMs),
// after which the program is ended and the run counts as failed.
#pragma once

#include <string>
#include <vector>

struct SorvinRun {
    static constexpr int kRunLimitMs = 60000;
    int status = -1;  // -1: it did not end by itself
    std::string out;
    std::string err;
};

SorvinRun RunSorvin(const std::vector<std::string>& arguments);
