// The program as a ChildProcess: empty input, its output and errors captured.
#include "RunSorvin.h"

#include "BuiltProgram.h"
#include "ChildProcess.h"

SorvinRun RunSorvin(const std::vector<std::string>& arguments) {
    ChildProcess::Options streams;
    streams.input = ChildProcess::Stream::Dropped;
    streams.output = ChildProcess::Stream::Captured;
    streams.errors = ChildProcess::Stream::Captured;
    ChildProcess sorvin(BuiltProgram("cli/sorvin"), arguments, streams);
    SorvinRun run;
    // A run past the limit keeps the initial status of -1, which tests see as a failure. What was
    // captured is returned in either case, so a failing test can still show it.
    if (sorvin.EndsWithin(SorvinRun::kRunLimitMs))
        run.status = sorvin.ExitStatus();
    else
        sorvin.Kill();
    run.out = sorvin.CapturedOutput();
    run.err = sorvin.CapturedErrors();
    return run;
}
