// A program run as a child process, for the tests, the tools and the
// benchmarks: started with its arguments and with each standard stream where
// the caller asks, and never left behind: when the object goes, a child that
// still runs is ended hard and reaped. Every wait is bounded by the caller.
//
//   ChildProcess::Options options;
//   options.input = ChildProcess::Stream::Dropped;
//   options.output = ChildProcess::Stream::Captured;
//   ChildProcess sorvin(BuiltProgram("cli/sorvin"), {"--help"}, options);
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
        UnreadPipe,  // output only: a pipe that nobody reads, so writes block once it is full
        Captured,    // output only: a temporary file, read back once the child has ended
    };
    struct Options {
        Stream input = Stream::Shared;
        Stream output = Stream::Shared;
        Stream errors = Stream::Shared;
        int showCommand = -1;  // Windows: how a window program shows its window; -1: its own way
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

    // What a Captured stream holds; empty for the other kinds.
    std::string CapturedOutput();
    std::string CapturedErrors();

private:
    struct Platform;
    std::unique_ptr<Platform> p_;
};
