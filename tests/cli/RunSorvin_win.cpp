// CreateProcessW with standard output and error in temporary files, which
// are read back and deleted (or the output in a pipe), standard input from a
// temporary file; or in a console of its own.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "BuiltProgram.h"
#include "RunSorvin.h"

namespace {

// Converts in two passes: the first call only measures, the second fills a string of that size.
// The length is passed explicitly, so no terminator is counted.
std::wstring Wide(const std::string& utf8) {
    // MultiByteToWideChar treats a length of 0 as an error, so empty text never reaches it.
    if (utf8.empty()) return {};
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

// The quoting that the C run-time's reading of a command line undoes:
// backslashes count only before a quote.
std::wstring Quoted(const std::wstring& argument) {
    // Quotes are added even when not needed, so that an empty argument still arrives as an
    // argument of its own.
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // A run of n backslashes before a quote becomes 2n + 1, the last one escaping the quote:
        // a\"b gives a\\\"b. Before another character the run is kept as it is.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// Owns an open, inheritable file that Windows deletes once its last handle is closed, a child's
// inherited one included.
struct TemporaryFile {
    std::wstring path;
    HANDLE handle = INVALID_HANDLE_VALUE;
    TemporaryFile() {
        wchar_t folder[MAX_PATH] = {};
        wchar_t name[MAX_PATH] = {};
        // With 0 as its number, GetTempFileNameW picks a free name and creates the file, which
        // CREATE_ALWAYS below then opens over.
        if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, L"srv", 0, name) == 0)
            throw std::runtime_error("run sorvin: no temporary file");
        path = name;
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                             nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            throw std::runtime_error("run sorvin: cannot open a file");
    }
    ~TemporaryFile() { CloseHandle(handle); }
    std::string Contents() const {
        std::string text;
        // An inherited handle shares its file position with this one, so after the child's writes
        // it stands at their end. Call this only once the child has ended, or its next write would
        // land in the wrong place.
        SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
        char buffer[4096];
        DWORD got = 0;
        // A read that succeeds with 0 bytes marks the end of the file.
        while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0)
            text.append(buffer, got);
        return text;
    }
};

// The exit status, or -1 when the program had to be ended; the handle is
// closed.
int WaitForEnd(HANDLE process) {
    int status = -1;
    if (WaitForSingleObject(process, SorvinRun::kRunLimitMs) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        // Codes above INT_MAX come out negative: 0xC0000005 becomes -1073741819.
        status = static_cast<int>(code);
    } else {
        TerminateProcess(process, 1);
        // TerminateProcess only starts the ending; this waits until the process is gone, for at
        // most 5 seconds, before its output is read.
        WaitForSingleObject(process, 5000);
    }
    CloseHandle(process);
    return status;
}

std::wstring SorvinCommandLine(const std::wstring& path,
                               const std::vector<std::string>& arguments) {
    std::wstring line = Quoted(path);
    for (const std::string& argument : arguments) line += L" " + Quoted(Wide(argument));
    return line;
}

}  // namespace

SorvinRun RunSorvin(const std::vector<std::string>& arguments, const SorvinIo& io) {
    const std::wstring path = BuiltProgram("cli/sorvin");
    // Not const, because CreateProcessW may write into the command line buffer.
    std::wstring line = SorvinCommandLine(path, arguments);
    TemporaryFile out;
    TemporaryFile err;
    TemporaryFile input;
    DWORD written = 0;
    WriteFile(input.handle, io.input.data(), static_cast<DWORD>(io.input.size()), &written,
              nullptr);
    // The child reads from the shared file position; without the rewind it would start at the end
    // and find no input.
    SetFilePointer(input.handle, 0, nullptr, FILE_BEGIN);
    HANDLE closedPipe = nullptr;
    if (io.outputClosed) {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        HANDLE reading = nullptr;
        if (!CreatePipe(&reading, &closedPipe, &inheritable, 0))
            throw std::runtime_error("run sorvin: no pipe");
        // Closed before the child starts, so that no process holds the reading end and the child's
        // writes to the pipe fail.
        CloseHandle(reading);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.handle;
    startup.hStdOutput = io.outputClosed ? closedPipe : out.handle;
    startup.hStdError = err.handle;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    // Taken at once, since the CloseHandle below may change the last error.
    const DWORD startError = started ? 0 : GetLastError();
    if (closedPipe) CloseHandle(closedPipe);
    if (!started) {
        throw std::runtime_error("run sorvin: cannot start sorvin.exe (error " +
                                 std::to_string(startError) + ")");
    }
    CloseHandle(process.hThread);
    SorvinRun run;
    // The wait comes before the files are read. As they are files and not pipes, the child cannot
    // block on output that nobody has read yet.
    run.status = WaitForEnd(process.hProcess);
    run.out = out.Contents();
    run.err = err.Contents();
    return run;
}

namespace {

// The console's screen as lines, each without its trailing blanks.
std::wstring ScreenText(HANDLE console) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(console, &info)) return {};
    std::wstring text;
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    // Goes through the whole screen buffer, not only the visible window, so lines that have
    // scrolled out of view are included.
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        DWORD got = 0;
        ReadConsoleOutputCharacterW(console, row.data(), info.dwSize.X, {0, y}, &got);
        std::wstring line = row.substr(0, got);
        // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole row is
        // erased. The same holds for the line feeds below.
        line.erase(line.find_last_not_of(L' ') + 1);
        text += line + L"\n";
    }
    text.erase(text.find_last_not_of(L'\n') + 1);
    return text;
}

constexpr DWORD kShowLimitMs = 20000;

// Types text into the console's input, a key press for each character
// (Enter for CR).
void Type(const std::wstring& text) {
    // CONIN$ means the console this process is attached to at the moment, so Type works only after
    // AttachConsole has succeeded.
    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    for (const wchar_t c : text) {
        INPUT_RECORD keys[2] = {};
        for (int i = 0; i < 2; ++i) {
            keys[i].EventType = KEY_EVENT;
            // The first record is the key going down, the second the same key coming up.
            keys[i].Event.KeyEvent.bKeyDown = i == 0;
            keys[i].Event.KeyEvent.wRepeatCount = 1;
            keys[i].Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : 0;
            keys[i].Event.KeyEvent.uChar.UnicodeChar = c;
        }
        DWORD written = 0;
        WriteConsoleInputW(input, keys, 2, &written);
    }
    CloseHandle(input);
}

}  // namespace

// This program attaches to the new console as soon as the program has made
// it, and ignores the console's Ctrl-C itself.
ConsoleRun RunSorvinInConsole(const std::vector<std::string>& arguments,
                              const std::vector<ConsoleStep>& steps) {
    const std::wstring path = BuiltProgram("cli/sorvin");
    std::wstring line = SorvinCommandLine(path, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No handles are inherited or set, so the program's standard streams are those of its new
    // console.
    if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                        nullptr, nullptr, &startup, &process)) {
        throw std::runtime_error("run sorvin: cannot start sorvin.exe in a console (error " +
                                 std::to_string(GetLastError()) + ")");
    }
    CloseHandle(process.hThread);
    // A process can have only one console, and AttachConsole fails while it still has another.
    FreeConsole();
    const DWORD start = GetTickCount();
    BOOL attached = FALSE;
    // Attaching fails until the child's console exists, so it is retried for up to 10 seconds. The
    // 5 ms wait paces the loop and ends it when the child exits. The unsigned difference survives
    // a wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32 ms.
    while (!(attached = AttachConsole(process.dwProcessId)) && GetTickCount() - start < 10000 &&
           WaitForSingleObject(process.hProcess, 5) == WAIT_TIMEOUT) {
    }
    const DWORD attachError = attached ? 0 : GetLastError();
    SetConsoleCtrlHandler(nullptr, TRUE);
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ConsoleRun run;
    // Without a console no step is run, but the code below still waits for the process and cleans
    // up before it throws.
    for (const ConsoleStep& step : attached ? steps : std::vector<ConsoleStep>()) {
        const DWORD stepStart = GetTickCount();
        // Empty shown text is found at once, so such a step acts without waiting. When the time
        // runs out or the program ends, the step's action is still carried out.
        while (ScreenText(screen).find(step.shown) == std::wstring::npos &&
               GetTickCount() - stepStart < kShowLimitMs &&
               WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) {
        }
        if (step.action == ConsoleStep::Action::Type) {
            Type(step.keys);
        } else if (!GenerateConsoleCtrlEvent(
                       step.action == ConsoleStep::Action::CtrlC ? CTRL_C_EVENT : CTRL_BREAK_EVENT,
                       0)) {
            run.eventRefused = true;
            // The event that should have ended the program never came, so it is ended here, and
            // the status becomes 1.
            TerminateProcess(process.hProcess, 1);
            break;
        }
    }
    run.status = WaitForEnd(process.hProcess);
    // Read after the program's end, to include its last output; the console outlives it because
    // this process is still attached.
    run.screen = ScreenText(screen);
    if (screen != INVALID_HANDLE_VALUE) CloseHandle(screen);
    FreeConsole();
    if (!attached) {
        throw std::runtime_error("run sorvin: cannot attach to its console (error " +
                                 std::to_string(attachError) + ")");
    }
    return run;
}
