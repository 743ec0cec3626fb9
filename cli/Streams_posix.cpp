// The standard streams over POSIX: write(2) on descriptors 1 and 2 until all
// of a text is out, input read as it comes, and SIGINT, SIGTERM and SIGHUP
// caught by a handler that only notes the signal and writes a byte into a
// pipe of its own, which every wait watches. SIGPIPE is ignored, so that a
// reader that has gone shows as a failed write instead of ending the process
// before the connection is released.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "Streams.h"
#include "SysUtils.h"

namespace cli {

namespace {

volatile std::sig_atomic_t gSignal = 0;
int gWakeWrite = -1;

// SA_RESETHAND: a second signal of the same kind ends the process at once.
// A signal that was ignored when the program started stays ignored, as
// nohup and a shell's background jobs expect.
void NoteSignal(int signal) {
    const int saved = errno;
    gSignal = signal;
    [[maybe_unused]] const ssize_t n = write(gWakeWrite, "!", 1);
    errno = saved;
}

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
}

// All of text to fd; the errno of the failure, or 0.
int WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

class PosixStreams final : public Streams {
public:
    PosixStreams() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            wakeRead_ = fds[0];
            gWakeWrite = fds[1];
        }
        CatchStopSignals();
    }

    bool Out(std::string_view utf8) override {
        writeError_ = WriteAll(STDOUT_FILENO, utf8);
        return writeError_ == 0;
    }

    void Err(std::string_view utf8) override { WriteAll(STDERR_FILENO, utf8); }

    std::string WriteProblem() const override { return std::strerror(writeError_); }

    bool IsTerminal(Stream stream) const override {
        return isatty(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO) == 1;
    }

    int TerminalColumns() const override {
        winsize size{};
        if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
            return kDefaultTerminalColumns;
        return size.ws_col;
    }

    // Written to a temporary file beside it, which then takes its place in
    // one rename: a reader sees the old text or the new one, whole, and a
    // write that fails leaves the old file as it was.
    std::string WriteWholeFile(const std::string& path, std::string_view text) override {
        const std::string temporary = TemporaryNameBeside(path, std::to_string(getpid()));
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return std::strerror(errno);
        int error = WriteAll(fd, text);
        if (close(fd) != 0 && error == 0) error = errno;
        if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
        if (error != 0) unlink(temporary.c_str());
        return error == 0 ? "" : std::strerror(error);
    }

    std::optional<InputLine> ReadLine() override {
        for (;;) {
            if (Woken()) return std::nullopt;
            if (std::optional<InputLine> line = input_.Take()) return line;
            if (input_.Ended()) return std::nullopt;
            if (WaitFor(STDIN_FILENO, -1)) ReadSome();
        }
    }

    void WaitOrStop(int milliseconds) override {
        const std::int64_t deadline = MonotonicMilliseconds() + milliseconds;
        for (std::int64_t left = milliseconds; left > 0 && !Woken();
             left = deadline - MonotonicMilliseconds()) {
            WaitFor(-1, static_cast<int>(left));
        }
    }

    // The byte stays in the pipe: every wait from now on ends at once.
    void Wake() override {
        woken_ = true;
        [[maybe_unused]] const ssize_t n = write(gWakeWrite, "!", 1);
    }

    Stop Stopped() const override {
        switch (gSignal) {
        case SIGINT:
            return Stop::Interrupt;
        case SIGTERM:
            return Stop::Terminate;
        case SIGHUP:
            return Stop::Hangup;
        default:
            return Stop::None;
        }
    }

private:
    bool Woken() const { return woken_ || Stopped() != Stop::None; }

    // Waits until fd (none when negative) is readable or a stop is asked
    // for, at most timeoutMs (no limit when negative); true when fd is.
    bool WaitFor(int fd, int timeoutMs) {
        pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {fd, POLLIN, 0}};
        if (poll(fds, fd < 0 ? 1 : 2, timeoutMs) <= 0) return false;
        return fd >= 0 && fds[1].revents != 0;
    }

    void ReadSome() {
        char buffer[4096];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n <= 0) {
            input_.End();
            return;
        }
        input_.Add({buffer, static_cast<std::size_t>(n)});
    }

    std::atomic<bool> woken_{false};
    int wakeRead_ = -1;
    int writeError_ = 0;
    LineSplitter input_;
};

}  // namespace

std::unique_ptr<Streams> StandardStreams() { return std::make_unique<PosixStreams>(); }

}  // namespace cli
