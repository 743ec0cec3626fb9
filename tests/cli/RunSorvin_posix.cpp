// posix_spawn with standard output and error in temporary files (or a pipe),
// standard input from a temporary file.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "BuiltProgram.h"
#include "RunSorvin.h"
#include "SysUtils.h"

// Passed to posix_spawn, so that the child gets this process's environment.
extern char** environ;

namespace {

// mkstemp creates the file, so the name is taken from then on. Only the name is returned; whoever
// asked for it has to unlink it.
std::string TemporaryFile() {
    char name[] = "/tmp/sorvin-run-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("run sorvin: no temporary file");
    close(fd);
    return name;
}

// Reads the file and removes it, so it works once for each path.
std::string Slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    unlink(path.c_str());
    return text.str();
}

std::string FileHolding(const std::string& text) {
    const std::string path = TemporaryFile();
    // The stream is a temporary that closes at the end of this statement, so the text is in the
    // file before its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Waits for the child, at most until deadline; -1 when it had to be killed.
int WaitFor(pid_t pid, std::int64_t deadline) {
    int status = 0;
    // With WNOHANG waitpid gives 0 while the child still runs, so this looks again every 5 ms
    // until the deadline.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (MonotonicMilliseconds() > deadline) {
            kill(pid, SIGKILL);
            // The killed child is waited for as well, or it would stay a zombie.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // An end by a signal gives -1 too, the same as a run that was killed at the deadline.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

SorvinRun RunSorvin(const std::vector<std::string>& arguments, const SorvinIo& io) {
    const std::string path = BuiltProgram("cli/sorvin");
    const std::string outPath = TemporaryFile();
    const std::string errPath = TemporaryFile();
    // argv only borrows the characters of path and arguments, so both must live until posix_spawn
    // has returned. The null pointer marks its end.
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string inPath = FileHolding(io.input);
    int closedPipe[2] = {-1, -1};
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inPath.c_str(), O_RDONLY, 0);
    // The reading end is closed before the child starts, so already its first write to standard
    // output meets a broken pipe.
    if (io.outputClosed && pipe(closedPipe) == 0) {
        close(closedPipe[0]);
        posix_spawn_file_actions_adddup2(&actions, closedPipe[1], STDOUT_FILENO);
    } else {
        const std::string& to = io.outputPath.empty() ? outPath : io.outputPath;
        // Without O_CREAT the target must exist: the temporary file does, and a path from the test
        // has to. In that second case outPath stays empty, and so does run.out.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, to.c_str(), O_WRONLY | O_TRUNC,
                                         0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_TRUNC,
                                     0);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (closedPipe[1] >= 0) close(closedPipe[1]);
    unlink(inPath.c_str());
    if (error != 0) throw std::runtime_error("run sorvin: cannot start " + path);

    SorvinRun run;
    run.status = WaitFor(pid, MonotonicMilliseconds() + SorvinRun::kRunLimitMs);
    // Read only after the child has ended, so that the files hold all it wrote.
    run.out = Slurp(outPath);
    run.err = Slurp(errPath);
    return run;
}

// The pipe's reading end is not inherited; its writing end is the child's
// standard output only.
LiveSorvin::LiveSorvin(const std::vector<std::string>& arguments) {
    const std::string path = BuiltProgram("cli/sorvin");
    errPath_ = TemporaryFile();
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    // O_CLOEXEC closes both ends in the child at exec. The copy that dup2 makes as standard output
    // does not carry the flag and stays open.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("run sorvin: no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(),
                                     O_WRONLY | O_TRUNC, 0);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the writing end too, the reader would never see the end of the
    // output, and Wait would sit out its full limit.
    close(fds[1]);
    out_ = fds[0];
    if (error != 0) throw std::runtime_error("run sorvin: cannot start " + path);
    pid_ = pid;
}

LiveSorvin::~LiveSorvin() {
    // A child already waited for is left alone, as its process id may belong to another process by
    // now.
    if (!ended_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    unlink(errPath_.c_str());
}

const std::string& LiveSorvin::ReadLines(std::size_t lines, int limitMs) {
    const std::int64_t deadline = MonotonicMilliseconds() + limitMs;
    // Counts the lines in everything read since the start, not just in this call: after
    // ReadLines(2), ReadLines(3) waits for one more line.
    const auto whole = [&] {
        return static_cast<std::size_t>(std::count(read_.begin(), read_.end(), '\n'));
    };
    while (whole() < lines) {
        const std::int64_t left = deadline - MonotonicMilliseconds();
        pollfd pfd{out_, POLLIN, 0};
        if (left <= 0 || poll(&pfd, 1, static_cast<int>(left)) <= 0) break;
        char buffer[4096];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        // 0 means that the writing end is closed and no more lines will come, so the loop ends
        // before the limit.
        if (n <= 0) break;
        // A chunk may bring more than the lines asked for, or part of the next one; it all stays
        // in read_ for later calls.
        read_.append(buffer, static_cast<std::size_t>(n));
    }
    return read_;
}

bool LiveSorvin::Running() {
    if (ended_) return false;
    int status = 0;
    // This call collects the child when it has ended, which can be done once only. So the status
    // is kept for Wait, and ended_ stops any further waitpid.
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    ended_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
}

void LiveSorvin::Signal(int signal) { kill(pid_, signal); }

SorvinRun LiveSorvin::Wait() {
    // No output reaches this number of lines, so this reads to the end of the output or to the
    // limit. Draining the pipe first also keeps the child from blocking on a full one. The wait
    // below has a limit of its own, so both together may take 120 s.
    ReadLines(static_cast<std::size_t>(-1), SorvinRun::kRunLimitMs);
    if (!ended_) {
        status_ = WaitFor(pid_, MonotonicMilliseconds() + SorvinRun::kRunLimitMs);
        ended_ = true;
    }
    SorvinRun run;
    run.status = status_;
    run.out = read_;
    // The file is read but not removed here; the destructor does that.
    std::ifstream file(errPath_, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    run.err = text.str();
    return run;
}
