// RunSorvinInConsole: sorvin-cli.exe as a ChildProcess with a console of its
// own, which this program attaches to, reads and types into.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "BuiltProgram.h"
#include "ChildProcess.h"
#include "RunSorvinCli.h"
#include "SysUtils.h"

namespace {

// The console's screen as lines, each without its trailing blanks.
std::wstring ScreenText(HANDLE console) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(console, &info)) return {};
    std::wstring text;
    // One buffer serves all rows, so only the cells counted in got belong to the current row.
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        DWORD got = 0;
        ReadConsoleOutputCharacterW(console, row.data(), info.dwSize.X, {0, y}, &got);
        std::wstring line = row.substr(0, got);
        // For a row of blanks the search gives npos, and npos + 1 wraps to 0, so the whole row is
        // erased. The same trick below drops the empty rows under the last text.
        line.erase(line.find_last_not_of(L' ') + 1);
        text += line + L"\n";
    }
    text.erase(text.find_last_not_of(L'\n') + 1);
    return text;
}

// The limit for each step, not for the whole run.
constexpr DWORD kShowLimitMs = 20000;

// Types text into the console's input, a key press for each character
// (Enter for CR).
void Type(const std::wstring& text) {
    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    for (const wchar_t c : text) {
        INPUT_RECORD keys[2] = {};
        // First the press, then the release, as a real key gives them.
        for (int i = 0; i < 2; ++i) {
            keys[i].EventType = KEY_EVENT;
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
    ChildProcess::Options console;
    console.ownConsole = true;
    ChildProcess sorvin(BuiltProgram("cli/sorvin-cli"), arguments, console);
    // A process can be attached to one console at a time, so its own has to go before
    // AttachConsole can succeed.
    FreeConsole();
    const DWORD start = GetTickCount();
    BOOL attached = FALSE;
    // The child's console may not exist yet, so attaching is retried for up to 10 s. EndsWithin
    // both paces the loop and leaves it when the child has ended.
    while (!(attached = AttachConsole(sorvin.Id())) && GetTickCount() - start < 10000 &&
           !sorvin.EndsWithin(5)) {
    }
    const DWORD attachError = attached ? 0 : GetLastError();
    SetConsoleCtrlHandler(nullptr, TRUE);
    // CONOUT$ names the console attached at this moment, so it is opened only after attaching.
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ConsoleRun run;
    // Without a console no step is run, but the child is still waited for below before the error
    // is thrown.
    for (const ConsoleStep& step : attached ? steps : std::vector<ConsoleStep>()) {
        const DWORD stepStart = GetTickCount();
        // An empty shown is found at position 0, so such a step acts at once. Running out of time
        // is not an error here: the action follows anyway, and the test judges by the screen and
        // status.
        while (!(step.ready ? step.ready()
                            : ScreenText(screen).find(step.shown) != std::wstring::npos) &&
               GetTickCount() - stepStart < kShowLimitMs && !sorvin.EndsWithin(10)) {
        }
        if (step.action == ConsoleStep::Action::Type) {
            Type(step.keys);
        } else {
            // The time is taken before the event is sent, so the program's reaction cannot seem to
            // come before it.
            run.eventsAtMs.push_back(MonotonicMilliseconds());
            if (!GenerateConsoleCtrlEvent(
                    step.action == ConsoleStep::Action::CtrlC ? CTRL_C_EVENT : CTRL_BREAK_EVENT, 0)) {
                run.eventRefused = true;
                sorvin.Kill();
                break;
            }
        }
    }
    run.status = sorvin.ExitStatusWithin(SorvinRun::kRunLimitMs);
    // The screen can still be read after the child's end because this process keeps the console
    // alive until FreeConsole.
    run.screen = ScreenText(screen);
    if (screen != INVALID_HANDLE_VALUE) CloseHandle(screen);
    FreeConsole();
    if (!attached) {
        throw std::runtime_error("run sorvin-cli: cannot attach to its console (error " +
                                 std::to_string(attachError) + ")");
    }
    return run;
}

bool UnderWine() {
    // ntdll is loaded in every Windows process, so its handle needs no LoadLibrary and no release.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}
