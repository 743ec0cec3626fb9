// sorvin-cli as a ChildProcess: its input the text given, its output and errors
// captured, or its output where the test asks.
#include "RunSorvinCli.h"

#include "BuiltProgram.h"
#include "ChildProcess.h"

SorvinRun RunSorvin(const std::vector<std::string>& arguments, const SorvinIo& io) {
    ChildProcess::Options streams;
    streams.input = ChildProcess::Stream::Text;
    streams.inputText = io.input;
    streams.output = ChildProcess::Stream::Captured;
    if (io.outputClosed) {
        streams.output = ChildProcess::Stream::ClosedPipe;
    } else if (!io.outputPath.empty()) {
        streams.output = ChildProcess::Stream::File;
        streams.outputPath = NativePath(io.outputPath.begin(), io.outputPath.end());
    }
    streams.errors = ChildProcess::Stream::Captured;
    ChildProcess sorvin(BuiltProgram("cli/sorvin-cli"), arguments, streams);
    SorvinRun run;
    run.status = sorvin.ExitStatusWithin(SorvinRun::kRunLimitMs);
    run.out = sorvin.CapturedOutput();
    run.err = sorvin.CapturedErrors();
    return run;
}
