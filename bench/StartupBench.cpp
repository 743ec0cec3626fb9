// Start-up benchmark (Windows, run under Wine): the time from CreateProcessW
// of a program to a visible top-level window of that process of the
// program's window class, found by polling the process's windows. Each
// start is timed by hand (manual time); the window is then closed with
// WM_CLOSE and the process awaited before the next start.
//   Startup/Sorvin       Sorvin.exe, which is never told to connect
//   Startup/EmptyWindow  empty_window.exe, the least a program does to show
//                        a window: the baseline
// The programs are looked for beside this one (empty_window.exe) and in
// ..\main\ (Sorvin.exe); SORVIN_EXE names another Sorvin.exe.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "ChildProcess.h"
#include "FormRules.h"
#include "WindowProbe.h"

namespace {

constexpr int kStartLimitMs = 20000;
constexpr int kExitLimitMs = 10000;

struct Program {
    std::wstring path;
    std::wstring windowClass;
};

BOOL CALLBACK CloseProcessWindows(HWND window, LPARAM processId) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == static_cast<DWORD>(processId)) PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency);
}

// Starts the program, waits for its window, closes it. The time until the
// window is shown, in seconds; negative when it never was.
double TimeOneStart(const Program& program, std::string& problem) {
    LARGE_INTEGER start, shown;
    QueryPerformanceCounter(&start);
    std::unique_ptr<ChildProcess> process;
    try {
        process = std::make_unique<ChildProcess>(program.path);
    } catch (const std::runtime_error&) {
        problem = "could not start the program";
        return -1;
    }
    double elapsed = -1;
    for (;;) {
        QueryPerformanceCounter(&shown);
        if (FindTopLevelWindow(process->Id(), program.windowClass.c_str())) {
            elapsed = Seconds(start, shown);
            break;
        }
        if (Seconds(start, shown) * 1000 > kStartLimitMs || process->Exited()) {
            problem = "the program showed no window";
            break;
        }
        Sleep(1);
    }
    EnumWindows(CloseProcessWindows, static_cast<LPARAM>(process->Id()));
    if (!process->EndsWithin(kExitLimitMs)) {
        process->Kill();
        if (problem.empty()) problem = "the program did not end on WM_CLOSE";
    }
    return problem.empty() ? elapsed : -1;
}

void Startup(benchmark::State& state, const Program& program) {
    if (GetFileAttributesW(program.path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        state.SkipWithError("program not found");
        return;
    }
    for (auto _ : state) {
        std::string problem;
        const double seconds = TimeOneStart(program, problem);
        if (seconds < 0) {
            state.SkipWithError(problem.c_str());
            break;
        }
        state.SetIterationTime(seconds);
    }
}

std::wstring OwnFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::wstring SorvinPath(const std::wstring& folder) {
    if (const wchar_t* named = _wgetenv(L"SORVIN_EXE")) return named;
    return folder + L"..\\main\\Sorvin.exe";
}

}  // namespace

int main(int argc, char** argv) {
    const std::wstring folder = OwnFolder();
    static const Program sorvin{SorvinPath(folder),
                                std::wstring(kFormWindowClass.begin(), kFormWindowClass.end())};
    static const Program empty{folder + L"empty_window.exe", L"EmptyWindow"};
    for (const auto& [name, program] : {std::pair{"Startup/Sorvin", &sorvin},
                                        std::pair{"Startup/EmptyWindow", &empty}}) {
        benchmark::RegisterBenchmark(name, Startup, *program)
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
