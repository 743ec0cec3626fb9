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
//           (LF or CR LF); nullopt at the end of the input and once a stop is
//           requested, whichever comes first.
//   WaitOrStop  waits the time given, or less when a stop is requested.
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

namespace cli {

enum class Stop { None, Interrupt, Hangup, Terminate };

inline constexpr int kDefaultTerminalColumns = 80;

class Streams {
public:
    virtual ~Streams() = default;

    virtual bool Out(std::string_view utf8) = 0;
    virtual void Err(std::string_view utf8) = 0;
    virtual std::string WriteProblem() const = 0;

    virtual std::optional<std::string> ReadLine() = 0;

    enum class Stream { Out, Err };
    virtual bool IsTerminal(Stream stream) const = 0;
    virtual int TerminalColumns() const = 0;

    // path: UTF-8.
    virtual std::string WriteWholeFile(const std::string& path, std::string_view text) = 0;

    virtual void WaitOrStop(int milliseconds) = 0;
    virtual Stop Stopped() const = 0;
    virtual std::intptr_t StopHandle() const { return -1; }
};

// The process's own streams, with the stop requests caught from now on. One
// at a time.
std::unique_ptr<Streams> StandardStreams();

// For the platforms' ReadLine: the first line of the input read so far,
// taken out of pending without its LF or CR LF; once the input has ended,
// what is left, as the last line. nullopt when no line is whole yet, or
// nothing is left at the end.
std::optional<std::string> TakeLine(std::string& pending, bool inputEnded);

}  // namespace cli
