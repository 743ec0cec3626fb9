// Starting and ending the simulator on Windows: CreateProcessW of
// tools\device_sim.exe in the nearest folder above this program that has it
// (a Windows path, under Wine too); TerminateProcess ends it. Its input is
// NUL; its output, a line per request, goes to a temporary file that is
// deleted once closed. Not to NUL: the C run-time takes NUL for a terminal
// and writes to it unbuffered, a byte per call, which under Wine costs a few
// milliseconds per reply.
#include "BuiltProgram.h"
#include "DeviceProcess.h"

#include <windows.h>

#include <stdexcept>

namespace {

// The arguments are plain words (an address, numbers, a mode name), so
// quoting each is enough.
std::wstring CommandLine(const std::wstring& path, const std::vector<std::string>& arguments) {
    std::wstring line = L"\"" + path + L"\"";
    for (const std::string& argument : arguments) {
        line += L" \"" + std::wstring(argument.begin(), argument.end()) + L"\"";
    }
    return line;
}

HANDLE OpenInheritable(const wchar_t* path, DWORD creation, DWORD flags) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              &inheritable, creation, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("device process: cannot open a file");
    return file;
}

HANDLE OpenOutputFile() {
    wchar_t folder[MAX_PATH] = {};
    wchar_t path[MAX_PATH] = {};
    if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, L"sim", 0, path) == 0)
        throw std::runtime_error("device process: no temporary file");
    return OpenInheritable(path, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
}

}  // namespace

// Handles are inherited so that the simulator gets its input and output;
// tests start it before they open sockets of their own, which would be
// inherited too.
void DeviceProcess::Spawn(const std::vector<std::string>& arguments, Output kind) {
    const std::wstring path = BuiltProgram("tools/device_sim");
    std::wstring line = CommandLine(path, arguments);
    HANDLE output = INVALID_HANDLE_VALUE;
    if (kind == Output::UnreadPipe) {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        HANDLE reading = nullptr;
        if (!CreatePipe(&reading, &output, &inheritable, 0))
            throw std::runtime_error("device process: no pipe");
        SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
        unreadOutput_ = reinterpret_cast<std::intptr_t>(reading);
    } else {
        output = OpenOutputFile();
    }
    HANDLE input = INVALID_HANDLE_VALUE;
    try {
        input = OpenInheritable(L"NUL", OPEN_EXISTING, 0);
    } catch (...) {
        CloseHandle(output);
        throw;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = startup.hStdError = output;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    CloseHandle(input);
    CloseHandle(output);
    if (!started) throw std::runtime_error("device process: cannot start device_sim.exe");
    CloseHandle(process.hThread);
    process_ = reinterpret_cast<std::intptr_t>(process.hProcess);
}

bool DeviceProcess::Exited() {
    if (process_ == 0) return true;
    return WaitForSingleObject(reinterpret_cast<HANDLE>(process_), 0) == WAIT_OBJECT_0;
}

void DeviceProcess::Stop() {
    if (unreadOutput_ != 0) CloseHandle(reinterpret_cast<HANDLE>(unreadOutput_));
    unreadOutput_ = 0;
    if (process_ == 0) return;
    HANDLE process = reinterpret_cast<HANDLE>(process_);
    if (!Exited()) TerminateProcess(process, 1);
    WaitForSingleObject(process, kStopLimitMs);
    CloseHandle(process);
    process_ = 0;
}
