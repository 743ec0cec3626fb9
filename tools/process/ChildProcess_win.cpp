// Child processes on Windows (under Wine too): CreateProcessW with the
// command line quoted as the C run-time reads it back. Streams that are not
// shared are given as inheritable handles; when all are shared nothing is
// inherited. A dropped input is NUL; a dropped output is a temporary file
// that is deleted once closed, not NUL: the C run-time takes NUL for a
// terminal and writes to it unbuffered, a byte per call, which under Wine
// costs a few milliseconds per line. A captured output, and a given input
// text, is such a file too, read from the start. A windowless child cannot
// be asked to end, so Stop ends it with TerminateProcess at once. The tests'
// own sockets are never inherited: the socket shim makes them without handle
// inheritance.
#include "ChildProcess.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

#include "SysUtils.h"

namespace {

constexpr DWORD kKillLimitMs = 5000;
constexpr auto kPeekInterval = std::chrono::milliseconds(5);

std::wstring Wide(const std::string& utf8) {
    const String text = Utf8ToString(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string Narrow(const std::wstring& wide) {
    return StringToUtf8(std::u16string(wide.begin(), wide.end()));
}

// The quoting that the C run-time's reading of a command line undoes:
// backslashes count only before a quote.
std::wstring Quoted(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

HANDLE OpenInheritable(const wchar_t* path, DWORD creation, DWORD flags) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              &inheritable, creation, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("child process: cannot open a file");
    return file;
}

HANDLE TemporaryFile() {
    wchar_t folder[MAX_PATH] = {};
    wchar_t path[MAX_PATH] = {};
    if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, L"chp", 0, path) == 0)
        throw std::runtime_error("child process: no temporary file");
    return OpenInheritable(path, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
}

std::string ReadFromStart(HANDLE file) {
    std::string text;
    if (file == INVALID_HANDLE_VALUE) return text;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    return text;
}

}  // namespace

struct ChildProcess::Platform {
    PROCESS_INFORMATION process{};
    bool ended = false;  // ended by Stop or Kill: no exit status
    HANDLE outputPipe = INVALID_HANDLE_VALUE;  // the reading end of an unread or a live pipe
    HANDLE capturedOutput = INVALID_HANDLE_VALUE;
    HANDLE capturedErrors = INVALID_HANDLE_VALUE;
    std::vector<HANDLE> childEnds;  // closed once the child has them

    // The handle that the child gets as its stream `which`.
    HANDLE Direct(Stream stream, DWORD which, const Options& options) {
        switch (stream) {
        case Stream::Shared:
            return GetStdHandle(which);
        case Stream::Dropped:
            return Keep(which == STD_INPUT_HANDLE ? OpenInheritable(L"NUL", OPEN_EXISTING, 0)
                                                  : TemporaryFile());
        case Stream::Text: {
            HANDLE file = Keep(TemporaryFile());
            const std::string& text = options.inputText;
            DWORD written = 0;
            if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written,
                           nullptr) ||
                written != text.size())
                throw std::runtime_error("child process: cannot write the input");
            SetFilePointer(file, 0, nullptr, FILE_BEGIN);
            return file;
        }
        case Stream::UnreadPipe:
        case Stream::LivePipe:
            return Pipe(outputPipe);
        case Stream::ClosedPipe: {
            HANDLE reading = INVALID_HANDLE_VALUE;
            HANDLE writing = Pipe(reading);
            CloseHandle(reading);
            return writing;
        }
        case Stream::Captured: {
            HANDLE file = TemporaryFile();
            (which == STD_ERROR_HANDLE ? capturedErrors : capturedOutput) = file;
            return file;
        }
        case Stream::File:
            return Keep(OpenInheritable(options.outputPath.c_str(), OPEN_EXISTING, 0));
        }
        return INVALID_HANDLE_VALUE;
    }

    // A pipe whose writing end, returned, goes to the child; its reading end
    // is not inherited.
    HANDLE Pipe(HANDLE& reading) {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        HANDLE writing = nullptr;
        if (!CreatePipe(&reading, &writing, &inheritable, 0))
            throw std::runtime_error("child process: no pipe");
        SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
        return Keep(writing);
    }

    HANDLE Keep(HANDLE childEnd) {
        childEnds.push_back(childEnd);
        return childEnd;
    }

    bool Exited() const { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }

    void KillAndWait() {
        if (!process.hProcess || Exited()) return;
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, kKillLimitMs);
        ended = true;
    }

    ~Platform() {
        for (HANDLE h : childEnds) CloseHandle(h);
        for (HANDLE h : {outputPipe, capturedOutput, capturedErrors})
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (process.hThread) CloseHandle(process.hThread);
        if (process.hProcess) CloseHandle(process.hProcess);
    }
};

ChildProcess::ChildProcess(const NativePath& program, const std::vector<std::string>& arguments)
    : ChildProcess(program, arguments, Options{}) {}

ChildProcess::ChildProcess(const NativePath& program, const std::vector<std::string>& arguments,
                           const Options& options)
    : p_(std::make_unique<Platform>()) {
    std::wstring line = Quoted(program);
    for (const std::string& argument : arguments) line += L" " + Quoted(Wide(argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    const bool shared = options.input == Stream::Shared && options.output == Stream::Shared &&
                        options.errors == Stream::Shared;
    CheckStreams(options);
    if (!shared) {
        startup.dwFlags |= STARTF_USESTDHANDLES;
        startup.hStdInput = p_->Direct(options.input, STD_INPUT_HANDLE, options);
        startup.hStdOutput = p_->Direct(options.output, STD_OUTPUT_HANDLE, options);
        startup.hStdError = p_->Direct(options.errors, STD_ERROR_HANDLE, options);
    }
    if (options.showCommand >= 0) {
        startup.dwFlags |= STARTF_USESHOWWINDOW;
        startup.wShowWindow = static_cast<WORD>(options.showCommand);
    }
    // CREATE_NO_WINDOW: a console program gets no console window; a window
    // program is not touched by it.
    const DWORD flags = options.ownConsole ? CREATE_NEW_CONSOLE : CREATE_NO_WINDOW;
    const BOOL started =
        CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, shared ? FALSE : TRUE,
                       flags, nullptr, nullptr, &startup, &p_->process);
    const DWORD startError = started ? 0 : GetLastError();
    for (HANDLE h : p_->childEnds) CloseHandle(h);
    p_->childEnds.clear();
    if (!started) {
        p_->process = PROCESS_INFORMATION{};
        throw std::runtime_error("child process: cannot start " + Narrow(program) + " (error " +
                                 std::to_string(startError) + ")");
    }
}

ChildProcess::~ChildProcess() { p_->KillAndWait(); }

std::uint32_t ChildProcess::Id() const { return p_->process.dwProcessId; }

bool ChildProcess::Exited() { return p_->Exited(); }

bool ChildProcess::EndsWithin(int limitMs) {
    const DWORD limit = limitMs > 0 ? static_cast<DWORD>(limitMs) : 0;
    return WaitForSingleObject(p_->process.hProcess, limit) == WAIT_OBJECT_0;
}

int ChildProcess::ExitStatus() {
    DWORD code = 0;
    if (p_->ended || !Exited() || !GetExitCodeProcess(p_->process.hProcess, &code)) return -1;
    return static_cast<int>(code);
}

void ChildProcess::Stop(int limitMs) {
    if (p_->outputPipe != INVALID_HANDLE_VALUE)
        CloseHandle(std::exchange(p_->outputPipe, INVALID_HANDLE_VALUE));
    if (Exited()) return;
    TerminateProcess(p_->process.hProcess, 1);
    EndsWithin(limitMs);
    p_->ended = true;
}

void ChildProcess::Kill() { p_->KillAndWait(); }

// An anonymous pipe cannot be waited on: it is looked into until something
// has come, the writing end has gone or the time is up.
bool ChildProcess::ReadOutput(std::string& text, int limitMs) {
    if (p_->outputPipe == INVALID_HANDLE_VALUE) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    DWORD waiting = 0;
    while (PeekNamedPipe(p_->outputPipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting == 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPeekInterval);
    }
    char buffer[4096];
    DWORD got = 0;
    if (waiting == 0 ||
        !ReadFile(p_->outputPipe, buffer, std::min<DWORD>(waiting, sizeof buffer), &got, nullptr))
        return false;
    text.append(buffer, got);
    return got > 0;
}

std::string ChildProcess::CapturedOutput() { return ReadFromStart(p_->capturedOutput); }

std::string ChildProcess::CapturedErrors() { return ReadFromStart(p_->capturedErrors); }
