// Child processes on POSIX: posix_spawn of the program with file actions for
// its streams. A dropped stream is /dev/null; a captured one, and a given
// input text, a temporary file that is unlinked at once and read back
// through the descriptor kept here. Asking to end is SIGTERM; ending hard is
// SIGKILL.
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace {

// waitpid takes no time limit, so EndsWithin polls at this interval and may notice an end about 5
// ms late.
constexpr auto kReapInterval = std::chrono::milliseconds(5);

int TemporaryFile() {
    char name[] = "/tmp/sorvin-child-XXXXXX";
    // mkostemp writes the final name over the X's, so name must be a writable array. O_CLOEXEC
    // keeps this descriptor itself out of the child, which gets only the copy made by dup2.
    const int fd = mkostemp(name, O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("child process: no temporary file");
    unlink(name);
    return fd;
}

std::string ReadFrom(int fd) {
    std::string text;
    if (fd < 0) return text;
    char buffer[4096];
    // The child writes through a duplicate that shares the file position. pread with an offset of
    // its own leaves that position alone, so each call returns the text from the start and does
    // not disturb a child that still writes.
    off_t at = 0;
    for (ssize_t got; (got = pread(fd, buffer, sizeof buffer, at)) > 0; at += got)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

}  // namespace

struct ChildProcess::Platform {
    pid_t pid = 0;
    // Once set, the system may give pid to another process, so it must no longer be signalled or
    // waited for.
    bool reaped = false;
    // Changes from -1 only when the child exits normally; Stop and a kill set it back to -1.
    int status = -1;
    int outputPipe = -1;  // the reading end of an unread or a live pipe
    int capturedOutput = -1;
    int capturedErrors = -1;
    std::vector<int> childEnds;  // closed once the child has them

    // Adds the file action that gives the child its stream number `target`.
    void Direct(posix_spawn_file_actions_t& actions, Stream stream, int target,
                const Options& options) {
        switch (stream) {
        case Stream::Shared:
            // With no file action the child simply inherits the parent's descriptor.
            return;
        case Stream::Dropped:
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                             target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
            return;
        case Stream::Text: {
            // Kept before the write, so that the descriptor is closed even when the write throws.
            const int fd = Keep(TemporaryFile());
            const std::string& text = options.inputText;
            // pwrite leaves the shared file position at 0, where the child starts to read; a plain
            // write would leave it at the end and the child would find no input.
            if (pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
                throw std::runtime_error("child process: cannot write the input");
            posix_spawn_file_actions_adddup2(&actions, fd, target);
            return;
        }
        case Stream::UnreadPipe:
        case Stream::LivePipe:
            outputPipe = Pipe(actions, target);
            return;
        case Stream::ClosedPipe:
            // The reading end is gone before the child starts, so even its first write fails.
            close(Pipe(actions, target));
            return;
        case Stream::Captured: {
            // Not put in childEnds: the parent needs this descriptor to read the text back later.
            const int fd = TemporaryFile();
            (target == STDERR_FILENO ? capturedErrors : capturedOutput) = fd;
            posix_spawn_file_actions_adddup2(&actions, fd, target);
            return;
        }
        case Stream::File:
            // The open is done in the child during the spawn. Without O_CREAT a missing file is
            // not made, and the start fails.
            posix_spawn_file_actions_addopen(&actions, target, options.outputPath.c_str(),
                                             O_WRONLY | O_TRUNC, 0);
            return;
        }
    }

    // A pipe whose writing end becomes the child's stream `target`; its
    // reading end.
    int Pipe(posix_spawn_file_actions_t& actions, int target) {
        int ends[2] = {-1, -1};
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("child process: no pipe");
        // dup2 clears close-on-exec on the copy, so the child keeps its stream while both original
        // ends close when the program is loaded.
        posix_spawn_file_actions_adddup2(&actions, Keep(ends[1]), target);
        return ends[0];
    }

    int Keep(int childEnd) {
        childEnds.push_back(childEnd);
        return childEnd;
    }

    // With WNOHANG this only looks, and false means that the child still runs; with 0 it blocks
    // until the child ends. Later calls return at once, as a child can be waited for only once.
    bool Reap(int options) {
        if (reaped) return true;
        int raw = 0;
        const pid_t got = waitpid(pid, &raw, options);
        if (got == 0) return false;
        reaped = true;
        // An exit with code 3 gives status 3; an end by a signal is not WIFEXITED and leaves -1.
        if (got == pid && WIFEXITED(raw)) status = WEXITSTATUS(raw);
        return true;
    }

    void KillAndReap() {
        // A child that ended by itself is reaped here and keeps its exit status; the kill below
        // then never reaches a pid that is already free.
        if (Reap(WNOHANG)) return;
        kill(pid, SIGKILL);
        Reap(0);
        // The child may have exited by itself just before the signal; its code is dropped, so that
        // a kill reads as -1.
        status = -1;
    }

    ~Platform() {
        // Finds entries only when the constructor threw before it emptied the list.
        for (const int fd : childEnds) close(fd);
        for (const int fd : {outputPipe, capturedOutput, capturedErrors})
            if (fd >= 0) close(fd);
    }
};

ChildProcess::ChildProcess(const NativePath& program, const std::vector<std::string>& arguments)
    : ChildProcess(program, arguments, Options{}) {}

ChildProcess::ChildProcess(const NativePath& program, const std::vector<std::string>& arguments,
                           const Options& options)
    : p_(std::make_unique<Platform>()) {
    // The pointers borrow the caller's strings, which outlive the spawn. Each argument reaches the
    // child as it stands, with no shell and no quoting.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int error = 0;
    try {
        // Inside the try, as a refused stream must also release the file actions.
        CheckStreams(options);
        p_->Direct(actions, options.input, STDIN_FILENO, options);
        p_->Direct(actions, options.output, STDOUT_FILENO, options);
        p_->Direct(actions, options.errors, STDERR_FILENO, options);
        // The program's path is used as given, without a search of PATH. The error number is the
        // return value, not errno.
        error = posix_spawn(&p_->pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    } catch (...) {
        posix_spawn_file_actions_destroy(&actions);
        throw;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies now.
    for (const int fd : p_->childEnds) close(fd);
    p_->childEnds.clear();
    if (error != 0) {
        p_->reaped = true;
        throw std::runtime_error("child process: cannot start " + program + " (error " +
                                 std::to_string(error) + ")");
    }
}

ChildProcess::~ChildProcess() { p_->KillAndReap(); }

std::uint32_t ChildProcess::Id() const { return static_cast<std::uint32_t>(p_->pid); }

bool ChildProcess::Exited() { return p_->Reap(WNOHANG); }

bool ChildProcess::EndsWithin(int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // The child is checked before the clock, so a limit of 0 still reports one that has already
    // ended.
    while (!Exited()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kReapInterval);
    }
    return true;
}

int ChildProcess::ExitStatus() { return Exited() ? p_->status : -1; }

// The output's pipe closes first, so that a child blocked writing to it gets
// an error instead of staying blocked.
void ChildProcess::Stop(int limitMs) {
    // The -1 left behind keeps the destructor from closing the descriptor again and makes later
    // ReadOutput calls return false.
    if (p_->outputPipe >= 0) close(std::exchange(p_->outputPipe, -1));
    // A child that ended before it was asked keeps its own exit status.
    if (Exited()) return;
    kill(p_->pid, SIGTERM);
    if (!EndsWithin(limitMs)) p_->KillAndReap();
    // Set even when the child obeyed SIGTERM and exited with 0.
    p_->status = -1;
}

void ChildProcess::Kill() { p_->KillAndReap(); }

void ChildProcess::Signal(int number) {
    // Until it is reaped, an ended child still holds its pid, so the signal cannot reach an
    // unrelated process.
    if (!Exited()) kill(p_->pid, number);
}

bool ChildProcess::ReadOutput(std::string& text, int limitMs) {
    pollfd ready{p_->outputPipe, POLLIN, 0};
    // poll also wakes when the writing end closes; read then returns 0, which gives false below.
    if (p_->outputPipe < 0 || poll(&ready, 1, limitMs) <= 0) return false;
    char buffer[4096];
    // Takes at most 4096 bytes a call, so longer output needs repeated calls.
    const ssize_t got = read(p_->outputPipe, buffer, sizeof buffer);
    if (got <= 0) return false;
    text.append(buffer, static_cast<std::size_t>(got));
    return true;
}

std::string ChildProcess::CapturedOutput() { return ReadFrom(p_->capturedOutput); }

std::string ChildProcess::CapturedErrors() { return ReadFrom(p_->capturedErrors); }
