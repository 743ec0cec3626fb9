// Process figures from Linux's /proc: resident memory from VmRSS, the
// process's own memory from RssAnon (anonymous pages: heap and stacks, not
// the mapped program files), and the entries of /proc/self/fd.
#include "ProcessStats.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// The figure of a "Name:   1234 kB" line of /proc/self/status, in bytes.
std::uint64_t StatusBytes(const char* name) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) throw std::runtime_error("cannot read /proc/self/status");
    char line[256];
    const std::size_t length = std::strlen(name);
    unsigned long long kib = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) {
        found = std::strncmp(line, name, length) == 0 && line[length] == ':' &&
                std::sscanf(line + length + 1, "%llu", &kib) == 1;
    }
    std::fclose(status);
    if (!found) throw std::runtime_error(std::string("no ") + name + " in /proc/self/status");
    return kib * 1024;
}

// The directory's own descriptor, open while it is read, is not counted.
std::int64_t OpenDescriptors() {
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) throw std::runtime_error("cannot read /proc/self/fd");
    std::int64_t count = 0;
    while (const dirent* entry = readdir(fds)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(fds);
    return count - 1;
}

}  // namespace

ProcessStats CurrentProcessStats() {
    ProcessStats stats;
    stats.residentBytes = StatusBytes("VmRSS");
    stats.privateBytes = StatusBytes("RssAnon");
    stats.handles = OpenDescriptors();
    return stats;
}
