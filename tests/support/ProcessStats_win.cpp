// Process figures from Windows: the working set, the private bytes, and the
// open handles.
//
// Private bytes are summed from the address space itself (committed private
// regions: heaps, stacks), the figure the memory counters give as
// PrivateUsage; Wine leaves that counter at 0. The handle count comes from
// GetProcessHandleCount, or, where that gives 0 (Wine: no process has no
// handles), from the system's handle table, counting this process's entries.
#include "ProcessStats.h"

#include <windows.h>
#include <psapi.h>

#include <stdexcept>
#include <vector>

namespace {

constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

struct HandleEntry {
    PVOID object;
    ULONG_PTR processId;
    ULONG_PTR handle;
    ULONG grantedAccess;
    USHORT creatorBackTraceIndex;
    USHORT objectTypeIndex;
    ULONG attributes;
    ULONG reserved;
};

struct HandleTable {
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};

using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

std::uint64_t CommittedPrivateBytes() {
    std::uint64_t total = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    }
    return total;
}

std::int64_t HandlesInSystemTable() {
    const auto query = reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) throw std::runtime_error("no NtQuerySystemInformation");
    std::vector<char> buffer(1 << 16);
    LONG status = kInfoLengthMismatch;
    for (int tries = 0; status == kInfoLengthMismatch && tries < 16; ++tries) {
        buffer.resize(buffer.size() * 2);
        ULONG needed = 0;
        status = query(kSystemExtendedHandleInformation, buffer.data(),
                       static_cast<ULONG>(buffer.size()), &needed);
    }
    if (status != 0) throw std::runtime_error("the system's handle table cannot be read");
    const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
    const ULONG_PTR self = GetCurrentProcessId();
    std::int64_t count = 0;
    for (ULONG_PTR i = 0; i < table->count; ++i) {
        if (table->entries[i].processId == self) ++count;
    }
    return count;
}

std::int64_t OpenHandles() {
    DWORD handles = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &handles)) {
        throw std::runtime_error("GetProcessHandleCount failed");
    }
    return handles != 0 ? handles : HandlesInSystemTable();
}

}  // namespace

ProcessStats CurrentProcessStats() {
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) {
        throw std::runtime_error("GetProcessMemoryInfo failed");
    }
    ProcessStats stats;
    stats.residentBytes = memory.WorkingSetSize;
    stats.privateBytes = CommittedPrivateBytes();
    stats.handles = OpenHandles();
    return stats;
}
