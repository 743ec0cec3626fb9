// A program run as a child process, for the tests, the tools and the
// benchmarks: started with its arguments and with each standard stream where
// the caller asks, and never left behind: when the object goes, a child that
// still runs is ended hard and reaped. Every wait is bounded by the caller.
//
//   ChildProcess::Options options;
//   options.input = ChildProcess::Stream::Dropped;
//   options.output = ChildProcess::Stream::Captured;
//   ChildProcess sorvin(BuiltProgram("cli/sorvin-cli"), {"--help"}, options);
//   if (sorvin.EndsWithin(5000)) use(sorvin.ExitStatus(), sorvin.CapturedOutput());
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BuiltProgram.h"

class ChildProcess {
public:
    // Where a standard stream of the child goes.
    enum class Stream {
        Shared,      // the parent's own stream
        Dropped,     // nothing to read; what is written is thrown away
        Text,        // input only: Options::inputText, then the end
        UnreadPipe,  // output only: a pipe that nobody reads, so writes block once it is full
        ClosedPipe,  // output only: a pipe whose reading end is closed already, so writes fail
        LivePipe,    // standard output only: a pipe that the caller reads with ReadOutput
        Captured,    // output only: a temporary file, read back once the child has ended
        File,        // output only: the existing file or device Options::outputPath, opened
                     // for each stream given it (for both: a device, such as a terminal)
    };
    struct Options {
        Stream input = Stream::Shared;
        Stream output = Stream::Shared;
        Stream errors = Stream::Shared;
        std::string inputText;  // for Stream::Text
        NativePath outputPath;  // for Stream::File
        int showCommand = -1;   // Windows: how a window program shows its window; -1: its own way
        // Windows: a console program gets a console of its own rather than
        // none; its streams are then the console's, so all must be Shared.
        bool ownConsole = false;
    };

    // The arguments are UTF-8. Throws std::runtime_error when the program
    // does not start.
    ChildProcess(const NativePath& program, const std::vector<std::string>& arguments,
                 const Options& options);
    explicit ChildProcess(const NativePath& program,
                          const std::vector<std::string>& arguments = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    std::uint32_t Id() const;  // the process id
    // Whether the child has ended, without waiting.
    bool Exited();
    // True when the child ends by itself within limitMs.
    bool EndsWithin(int limitMs);
    // The exit status of a child that ended by itself (on Windows, after a
    // crash, the exception's code); -1 while it runs, after a signal ended
    // it on POSIX, and after Stop or Kill.
    int ExitStatus();
    // Asks the child to end and ends it hard when it has not within limitMs.
    // A windowless child on Windows cannot be asked: it is ended at once.
    void Stop(int limitMs);
    // Ends the child hard and reaps it. Nothing happens once it has ended.
    void Kill();
    // The exit status when the child ends by itself within limitMs;
    // otherwise it is ended hard and the status is -1.
    int ExitStatusWithin(int limitMs);
#if !defined(_WIN32)
    // Sends the child a signal (SIGINT, SIGHUP, ...): the end that a user or
    // the system asks for, which Windows has no call for.
    void Signal(int number);
#endif

    // Waits at most limitMs for what the child writes to a LivePipe output
    // and appends what has come to text. False when nothing came in time or
    // the output has ended.
    bool ReadOutput(std::string& text, int limitMs);

    // What a Captured stream holds; empty for the other kinds.
    std::string CapturedOutput();
    std::string CapturedErrors();

private:
    // Raises std::invalid_argument for a stream where it has no meaning.
    static void CheckStreams(const Options& options);

    struct Platform;
    std::unique_ptr<Platform> p_;
};
