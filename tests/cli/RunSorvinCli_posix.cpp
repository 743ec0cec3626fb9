// LiveSorvin: sorvin-cli as a ChildProcess with its output a live pipe, its
// errors captured and its input empty. RunOnTerminal: sorvin-cli with a
// pseudo-terminal for both output streams, read until the program lets it go.
// PrivateHosts and TinyDisk: this test process in a mount namespace of its
// own, with a hosts file or a small disk of the test's.
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "BuiltProgram.h"
#include "ChildProcess.h"
#include "RunSorvinCli.h"
#include "SysUtils.h"

LiveSorvin::LiveSorvin(const std::vector<std::string>& arguments) {
    ChildProcess::Options streams;
    streams.input = ChildProcess::Stream::Dropped;
    streams.output = ChildProcess::Stream::LivePipe;
    streams.errors = ChildProcess::Stream::Captured;
    sorvin_ = std::make_unique<ChildProcess>(BuiltProgram("cli/sorvin-cli"), arguments, streams);
}

LiveSorvin::~LiveSorvin() = default;

const std::string& LiveSorvin::ReadLines(std::size_t lines, int limitMs) {
    const std::int64_t deadline = MonotonicMilliseconds() + limitMs;
    const auto whole = [&] {
        return static_cast<std::size_t>(std::count(read_.begin(), read_.end(), '\n'));
    };
    while (whole() < lines) {
        const std::int64_t left = deadline - MonotonicMilliseconds();
        if (left <= 0 || !sorvin_->ReadOutput(read_, static_cast<int>(left))) break;
    }
    return read_;
}

bool LiveSorvin::Running() { return !sorvin_->Exited(); }

void LiveSorvin::Signal(int signal) { sorvin_->Signal(signal); }

SorvinRun LiveSorvin::Wait() {
    ReadLines(static_cast<std::size_t>(-1), SorvinRun::kRunLimitMs);
    SorvinRun run;
    run.status = sorvin_->ExitStatusWithin(SorvinRun::kRunLimitMs);
    run.out = read_;
    run.err = sorvin_->CapturedErrors();
    return run;
}

SorvinRun RunOnTerminal(const std::vector<std::string>& arguments) {
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 60;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return {};
    ChildProcess::Options streams;
    streams.input = ChildProcess::Stream::Dropped;
    streams.output = streams.errors = ChildProcess::Stream::File;
    streams.outputPath = ttyname(slave);
    ChildProcess sorvin(BuiltProgram("cli/sorvin-cli"), arguments, streams);
    close(slave);
    // Read until the terminal's other side is closed (EIO), within the limit.
    SorvinRun run;
    const std::int64_t deadline = MonotonicMilliseconds() + SorvinRun::kRunLimitMs;
    for (std::int64_t left = SorvinRun::kRunLimitMs; left > 0;
         left = deadline - MonotonicMilliseconds()) {
        pollfd pfd{master, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left)) <= 0) break;
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        run.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    const std::int64_t left = deadline - MonotonicMilliseconds();
    run.status = sorvin.ExitStatusWithin(left > 0 ? static_cast<int>(left) : 0);
    return run;
}

// This test process in a mount namespace of its own, where host names are
// looked up only in a hosts file of the test's own holding these lines (over
// /etc/hosts, with an /etc/nsswitch.conf that names files alone), so that
// no lookup asks a name server; sorvin-cli, started from here, inherits it.
// False without root.
bool PrivateHosts(const std::string& lines) {
    if (unshare(CLONE_NEWNS) != 0) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    const auto dir = std::filesystem::temp_directory_path() / ("sorvin-hosts-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "hosts") << lines;
    std::ofstream(dir / "nsswitch.conf") << "hosts: files\n";
    return mount((dir / "hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0 &&
           mount((dir / "nsswitch.conf").c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND,
                 nullptr) == 0;
}

// A full disk: in a mount namespace of this test's own, a tmpfs of 8 KiB at a
// folder of its own, which a file of a few hundred bytes beyond that fills.
// Its path, or empty without root.
std::string TinyDisk() {
    if (unshare(CLONE_NEWNS) != 0) return {};
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return {};
    const auto dir = std::filesystem::temp_directory_path() / ("sorvin-disk-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=8k") != 0) return {};
    return dir.string();
}

void Unmount(const std::string& path) { umount(path.c_str()); }

bool UnderWine() { return false; }
