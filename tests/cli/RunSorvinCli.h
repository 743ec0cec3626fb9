// Runs this build's sorvin-cli (cli/sorvin-cli, or cli\sorvin-cli.exe, in the nearest
// folder above the test program) with arguments, and returns its exit status
// and what it wrote. Its input is empty, or the text given; its output goes
// to a file, or to a pipe whose reading end is closed already. The wait is
// bounded (kRunLimitMs), after which the program is ended and the run counts
// as failed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ChildProcess;

struct SorvinRun {
    static constexpr int kRunLimitMs = 60000;
    int status = -1;  // -1: it did not end by itself
    std::string out;
    std::string err;
};

struct SorvinIo {
    std::string input;
    bool outputClosed = false;  // a pipe that nobody reads any more
    std::string outputPath;     // POSIX: a file of the test's own, such as /dev/full
};

SorvinRun RunSorvin(const std::vector<std::string>& arguments, const SorvinIo& io = {});

#if defined(_WIN32)
// sorvin-cli.exe in a console of its own, which this program attaches to in
// order to act as its user and to read its screen. Each step waits until the
// screen shows a text (or for a while), then types keys (CR for Enter), or
// gives Ctrl-C or Ctrl-Break in the console. When the system refuses to give
// an event, the program is ended and the run says so.
struct ConsoleStep {
    enum class Action { Type, CtrlC, CtrlBreak };
    std::wstring shown;  // empty: at once
    Action action = Action::Type;
    std::wstring keys;
    std::function<bool()> ready;  // when set, waited for in place of shown
};
struct ConsoleRun {
    int status = -1;
    std::wstring screen;  // the console's lines, trailing blanks cut
    bool eventRefused = false;
    // When each console event was generated (MonotonicMilliseconds).
    std::vector<std::int64_t> eventsAtMs;
};
ConsoleRun RunSorvinInConsole(const std::vector<std::string>& arguments,
                              const std::vector<ConsoleStep>& steps);
#else
// sorvin-cli with its standard output and error on one pseudo-terminal of 60
// columns, as in an interactive shell: what it wrote there, as the terminal
// got it, and its status.
SorvinRun RunOnTerminal(const std::vector<std::string>& arguments);

// This test process in a mount namespace of its own, where host names are
// looked up only in a hosts file holding these lines (with an nsswitch.conf
// that names files alone), so that no lookup asks a name server; a program
// started from here inherits it. False without root.
bool PrivateHosts(const std::string& lines);
// A full disk: in a mount namespace of this test's own, a tmpfs of 8 KiB at
// a folder of its own. Its path, or empty without root; Unmount ends it.
std::string TinyDisk();
void Unmount(const std::string& path);

// sorvin-cli with its standard output a pipe that the test reads while the
// program runs, and to which it can send signals.
class LiveSorvin {
public:
    explicit LiveSorvin(const std::vector<std::string>& arguments);
    ~LiveSorvin();
    LiveSorvin(const LiveSorvin&) = delete;
    LiveSorvin& operator=(const LiveSorvin&) = delete;

    // Reads until the output holds lines whole lines or limitMs have passed;
    // what has been read so far.
    const std::string& ReadLines(std::size_t lines, int limitMs);
    bool Running();
    void Signal(int signal);
    // Reads the rest and waits for the end: the run, as RunSorvin gives it.
    SorvinRun Wait();

private:
    std::unique_ptr<ChildProcess> sorvin_;
    std::string read_;
};
#endif

// True when the test runs under Wine (its ntdll names its version).
bool UnderWine();
