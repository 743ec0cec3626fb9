// The standard streams over POSIX: write(2) on descriptors 1 and 2 until all
// of a text is out (standard output, when a regular file, cut back to its
// last whole text when a write fails), input read as it comes, and SIGINT,
// SIGTERM and SIGHUP caught by a handler that only notes the signal and
// writes a byte into a pipe of its own, which every wait watches, the device
// link's too (the pipe is never drained, so it stays readable once a stop
// was asked for, or once Wake wrote to it). SIGPIPE is ignored, so that a
// reader that has gone shows as a failed write instead of ending the process
// before the connection is released.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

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

// All of text to fd; the errno of the failure, or 0. written, when given,
// counts the bytes that went out.
int WriteAll(int fd, std::string_view text, std::size_t* written = nullptr) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        text.remove_prefix(static_cast<std::size_t>(n));
        if (written) *written += static_cast<std::size_t>(n);
    }
    return 0;
}

// After a write to fd that failed with written bytes out: a regular file is
// cut back to where the write began, so that it ends with the last whole
// text written before (the offset, also with O_APPEND, is just past what
// went out). Anything else keeps what went out.
void CutBack(int fd, std::size_t written) {
    struct stat file {};
    if (written == 0 || fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return;
    const off_t end = lseek(fd, 0, SEEK_CUR);
    if (end < static_cast<off_t>(written)) return;
    const off_t start = end - static_cast<off_t>(written);
    if (ftruncate(fd, start) == 0) lseek(fd, start, SEEK_SET);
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
        std::size_t written = 0;
        writeError_ = WriteAll(STDOUT_FILENO, utf8, &written);
        if (writeError_ != 0) CutBack(STDOUT_FILENO, written);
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

    // Written to a new file beside it (made with the mode that the umask
    // gives, as the file itself would be), then renamed over it: the file is
    // the earlier one or the new one whole, never a part.
    std::string WriteWholeFile(const std::string& path, std::string_view text) override {
        std::string temporary;
        int fd = -1;
        for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            temporary = path + "." + std::to_string(getpid()) +
                        (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".tmp";
            fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) return std::strerror(errno);
        int error = WriteAll(fd, text);
        if (error == 0 && fsync(fd) != 0) error = errno;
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

    std::intptr_t StopHandle() const override { return wakeRead_; }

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
