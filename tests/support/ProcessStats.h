// Figures of the current process, for tests that watch for growth: its
// memory and the number of handles (file descriptors on POSIX) it holds open.
#pragma once

#include <cstdint>

struct ProcessStats {
    std::uint64_t residentBytes = 0;  // in physical memory now
    std::uint64_t privateBytes = 0;   // the process's own memory: heap, stacks
    std::int64_t handles = 0;         // open handles or file descriptors
};

// Throws std::runtime_error when the system gives no figures.
ProcessStats CurrentProcessStats();
