// The process's side of a sorvin-cli run: its standard streams and the requests
// to stop it.
//
//   Out     each text goes out whole, at once, unbuffered: one record is one
//           call, so a reader has it as soon as its exchange ends. A failed
//           write is reported (false) and says why (WriteProblem); nothing is
//           retried. To a console the text goes as UTF-16 (WriteConsoleW on
//           Windows), to files and pipes as the UTF-8 bytes given, without BOM.
//   Err     the same, for messages; a failure there is ignored, for there is
//           nowhere left to tell it.
//   ReadLine  the next line of standard input, UTF-8, without its line end
//           (LF or CR LF), or the mark that it was longer than
//           kMaxInputLineBytes (its bytes are dropped as they come, so a line
//           of any length costs no more memory than one at the bound);
//           nullopt at the end of the input and once a stop is requested,
//           whichever comes first. Input is read only while a line is wanted.
//   WaitOrStop  waits the time given, or less when a stop is requested or
//           the streams were woken; any thread may wait.
//   Wake    ends every wait under way and every later one at once, and every
//           ReadLine, as a stop request does, without being one: for a run
//           that ends by itself while its other threads wait (its output
//           failed). Any thread may call it.
//   IsTerminal  whether standard output or error is a terminal (a console on
//           Windows); TerminalColumns the width of standard error's, 80 when
//           the system does not say.
//   WriteWholeFile  a file made or replaced with text; the problem, one line,
//           or an empty text.
//   StopHandle  what the device link's waits watch for a stop request: a
//           descriptor that becomes readable (POSIX) or an event that is
//           signalled (Windows) once one is asked for; -1 when there is none.
//   Stop    what was asked: nothing, or to stop for an interrupt (SIGINT,
//           Ctrl-C, Ctrl-Break), for a hang-up (SIGHUP), or to terminate
//           (SIGTERM; the console window closing, log-off or shut-down). The
//           run ends as soon as its current exchange has; a second request
//           ends the process at once, the system's way.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Protocol.h"

namespace cli {

enum class Stop { None, Interrupt, Hangup, Terminate };

inline constexpr int kDefaultTerminalColumns = 80;

// The longest input line taken as a command: the longest line the device
// takes, without its line end.
inline constexpr std::size_t kMaxInputLineBytes = device::kMaxLineLength;

struct InputLine {
    std::string text;       // empty when overlong
    bool overlong = false;  // longer than kMaxInputLineBytes
};

class Streams {
public:
    virtual ~Streams() = default;

    virtual bool Out(std::string_view utf8) = 0;
    virtual void Err(std::string_view utf8) = 0;
    virtual std::string WriteProblem() const = 0;

    virtual std::optional<InputLine> ReadLine() = 0;

    enum class Stream { Out, Err };
    virtual bool IsTerminal(Stream stream) const = 0;
    virtual int TerminalColumns() const = 0;

    // path: UTF-8.
    virtual std::string WriteWholeFile(const std::string& path, std::string_view text) = 0;

    virtual void WaitOrStop(int milliseconds) = 0;
    virtual void Wake() = 0;
    virtual Stop Stopped() const = 0;
    virtual std::intptr_t StopHandle() const { return -1; }
};

// The process's own streams, with the stop requests caught from now on. One
// at a time.
std::unique_ptr<Streams> StandardStreams();

// For the platforms' ReadLine: input lines out of the bytes as they come.
// Each byte is looked at once, however the input is cut; a line longer than
// kMaxInputLineBytes is given as overlong, its bytes dropped while it lasts,
// so that what is held stays within the bound and the last chunk added.
// Once the input has ended, what is left is the last line.
class LineSplitter {
public:
    void Add(std::string_view bytes);
    void End() { ended_ = true; }
    bool Ended() const { return ended_; }

    // The next whole line, or nullopt when none is whole yet (or, once the
    // input has ended, nothing is left).
    std::optional<InputLine> Take();

    // The bytes held: the line begun, and the lines after it not yet taken.
    std::size_t Held() const { return pending_.size() - head_; }

private:
    std::string pending_;
    std::size_t head_ = 0;     // where the next line begins in pending_
    std::size_t scanned_ = 0;  // pending_ before this holds no LF past head_
    bool dropping_ = false;    // the line begun is overlong: its bytes were dropped
    bool ended_ = false;
};

}  // namespace cli
