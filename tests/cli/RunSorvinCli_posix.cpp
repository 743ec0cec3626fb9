// LiveSorvin: sorvin-cli as a ChildProcess with its output a live pipe, its
// errors captured and its input empty.
#include <algorithm>

#include "BuiltProgram.h"
#include "ChildProcess.h"
#include "RunSorvinCli.h"
#include "SysUtils.h"

LiveSorvin::LiveSorvin(const std::vector<std::string>& arguments) {
    ChildProcess::Options streams;
    streams.input = ChildProcess::Stream::Dropped;
    streams.output = ChildProcess::Stream::LivePipe;
    streams.errors = ChildProcess::Stream::Captured;
    sorvin_ = std::make_unique<ChildProcess>(BuiltProgram("cli/sorvin-cli"), arguments, streams);
}

LiveSorvin::~LiveSorvin() = default;

const std::string& LiveSorvin::ReadLines(std::size_t lines, int limitMs) {
    const std::int64_t deadline = MonotonicMilliseconds() + limitMs;
    const auto whole = [&] {
        return static_cast<std::size_t>(std::count(read_.begin(), read_.end(), '\n'));
    };
    while (whole() < lines) {
        const std::int64_t left = deadline - MonotonicMilliseconds();
        if (left <= 0 || !sorvin_->ReadOutput(read_, static_cast<int>(left))) break;
    }
    return read_;
}

bool LiveSorvin::Running() { return !sorvin_->Exited(); }

void LiveSorvin::Signal(int signal) { sorvin_->Signal(signal); }

SorvinRun LiveSorvin::Wait() {
    ReadLines(static_cast<std::size_t>(-1), SorvinRun::kRunLimitMs);
    SorvinRun run;
    run.status = sorvin_->ExitStatusWithin(SorvinRun::kRunLimitMs);
    run.out = read_;
    run.err = sorvin_->CapturedErrors();
    return run;
}
