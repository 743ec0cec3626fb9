#include "Session.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "Arguments.h"
#include "DeviceLink.h"
#include "IdException.h"
#include "Plot.h"
#include "Progress.h"
#include "Report.h"
#include "Summary.h"

namespace cli {

namespace {

using Steady = std::chrono::steady_clock;

String CommandText(const Options& options) {
    switch (options.command) {
    case Command::Zero:
        return String(device::kZeroingCommand);
    case Command::Send:
        return options.text;
    case Command::Measure:
        break;
    }
    return String(device::kMeasureCommand);
}

std::int64_t UnixMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// An exchange's record, when it began and ended on the steady clock (in
// microseconds), and whether the link failed in it. A reply too long
// for a line fails only that reply: the link drops its rest and goes on.
// Every other error of the link (closed, reset, a send that timed out) ends
// it. A timeout is told from an empty reply line by the I/O handler.
struct Outcome {
    Record record;
    std::int64_t startUs = 0;
    std::int64_t endUs = 0;
    bool linkFailed = false;
};

// The record is timed from the request, the outcome from the exchange's
// start: the settling of a reply still owed comes before the request and
// belongs to the slot, not to the reply.
Outcome ExchangeOnce(const TIdTCPClient* connection, const String& command,
                     const std::string& address) {
    Outcome outcome;
    Record& record = outcome.record;
    record.address = address;
    const std::int64_t startUnixMs = UnixMilliseconds();
    const std::int64_t startUs = MonotonicMicroseconds();
    std::int64_t sentUs = startUs;
    try {
        record.reply = device::Exchange(connection, command, &sentUs);
        const TIdIOHandlerStack* handler = connection->Socket();
        if (handler && handler->ReadLnTimedout()) record.status = Status::Timeout;
    } catch (const EIdReadLnMaxLineLengthExceeded& e) {
        record.status = Status::Error;
        record.error = OneLine(e.Message());
    } catch (const Exception& e) {
        record.status = Status::Error;
        record.error = OneLine(e.Message());
        outcome.linkFailed = true;
    }
    const std::int64_t endUs = MonotonicMicroseconds();
    record.sentUnixMs = startUnixMs + (sentUs - startUs) / 1000;
    record.tookUs = endUs - sentUs;
    outcome.startUs = startUs;
    outcome.endUs = endUs;
    return outcome;
}

// A line of input that cannot go out as a command: a record of its own.
Outcome Unsendable(std::string problem, const std::string& address) {
    Outcome outcome;
    outcome.record.address = address;
    outcome.record.sentUnixMs = UnixMilliseconds();
    outcome.record.status = Status::Error;
    outcome.record.error = std::move(problem);
    outcome.startUs = outcome.endUs = MonotonicMicroseconds();
    return outcome;
}

int StopStatus(Stop stop) {
    switch (stop) {
    case Stop::Interrupt:
        return kInterrupted;
    case Stop::Hangup:
        return kHungUp;
    case Stop::Terminate:
        return kTerminated;
    case Stop::None:
        break;
    }
    return kAllAnswered;
}

// Why a stop request ended a run, for its summary.
std::string_view StopName(Stop stop) {
    switch (stop) {
    case Stop::Interrupt:
        return "interrupted";
    case Stop::Hangup:
        return "hung up";
    case Stop::Terminate:
        return "terminated";
    case Stop::None:
        break;
    }
    return "";
}

// Standard output, or a message on standard error that it failed.
bool WriteOut(Streams& streams, const std::string& text) {
    if (streams.Out(text)) return true;
    streams.Err("sorvin-cli: the output could not be written: " + streams.WriteProblem() + "\n");
    return false;
}

// A run's reports beside its records: the summary, the progress line on a
// terminal, and the chart for --plot.
class Session {
public:
    Session(const Options& options, std::string title, Streams& streams)
        : options_(options),
          title_(std::move(title)),
          address_(StringToUtf8(options.address)),
          streams_(streams),
          summary_(std::int64_t{options.intervalMs} * 1000,
                   options.linesFromInput ? 0 : options.count),
          outIsTerminal_(streams.IsTerminal(Streams::Stream::Out)) {
        const bool errIsTerminal = streams.IsTerminal(Streams::Stream::Err);
        printsSummary_ = PrintsSummary(options, errIsTerminal);
        showsProgress_ = ShowsProgress(options, errIsTerminal);
        if (!options.plotPath.empty()) plot_.emplace();
    }

    // The client is destroyed before the run returns, which shuts the
    // connection down in order whatever ended the run.
    int Run() {
        auto client = std::make_unique<TIdTCPClient>(nullptr);
        TIdTCPClient* connection = nullptr;
        try {
            device::Connect(connection, *client, options_.address, options_.port,
                            options_.connectTimeoutMs);
        } catch (const Exception& e) {
            Message(OneLine(e.Message()));
            plot_.reset();  // no run to chart
            return Finish(kConnectionFailed);
        }
        const int status = Exchanges(connection);
        client.reset();
        return Finish(status);
    }

private:
    // Each exchange starts the interval after the one before it was due, or
    // at once when that one ended later; a stop request ends the wait and
    // the run, never an exchange.
    int Exchanges(const TIdTCPClient* connection) {
        if (!Write(Header(options_.format))) return kOutputFailed;
        if (showsProgress_)
            progress_.emplace(options_.count, MonotonicMicroseconds(),
                              streams_.TerminalColumns());
        bool allAnswered = true;
        const String command = CommandText(options_);
        const auto interval = std::chrono::milliseconds(options_.intervalMs);
        Steady::time_point due = Steady::now();
        for (std::int64_t done = 0;; ++done) {
            if (interval.count() > 0) WaitUntil(due);
            if (streams_.Stopped() != Stop::None) break;
            const std::optional<Outcome> outcome = Next(connection, command, done);
            if (!outcome) {
                ranThrough_ = true;
                break;
            }
            if (!Deliver(*outcome)) return kOutputFailed;
            allAnswered = Answered(outcome->record) && allAnswered;
            if (outcome->linkFailed) {
                if (options_.linesFromInput || done + 1 < options_.count)
                    summary_.Stop(outcome->record.error);
                return kSomeFailed;
            }
            if (interval.count() > 0) due = std::max(due + interval, Steady::now());
        }
        return allAnswered ? kAllAnswered : kSomeFailed;
    }

    // The next exchange, or none when the run is through: the command again
    // until the count is done, or the next line of standard input.
    std::optional<Outcome> Next(const TIdTCPClient* connection, const String& command,
                                std::int64_t done) {
        if (!options_.linesFromInput) {
            if (done >= options_.count) return std::nullopt;
            return ExchangeOnce(connection, command, address_);
        }
        const std::optional<std::string> line = streams_.ReadLine();
        if (!line) return std::nullopt;
        const String typed = Utf8ToString(*line);
        const std::string problem = CommandLineProblem(typed);
        return problem.empty() ? ExchangeOnce(connection, typed, address_)
                               : Unsendable(problem, address_);
    }

    void WaitUntil(Steady::time_point due) {
        for (auto left = due - Steady::now(); left > Steady::duration::zero();
             left = due - Steady::now()) {
            if (streams_.Stopped() != Stop::None) return;
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            streams_.WaitOrStop(static_cast<int>(ms));
        }
    }

    // The one place every record goes: the reports, the output, and an
    // error's message to standard error as well. The progress line is taken
    // away before a record goes to a terminal (standard output and error may
    // be the same one) and before a message, and drawn again after them.
    bool Deliver(const Outcome& outcome) {
        const Record& record = outcome.record;
        summary_.Add(record, outcome.startUs, outcome.endUs);
        if (plot_) plot_->Add(record);
        if (progress_) {
            progress_->Add(record);
            if (outIsTerminal_) HideProgress();
        }
        const bool hex = options_.replyBytes == ReplyBytes::Hex;
        if (!Write(FormatRecord(options_.format, hex ? WithReplyBytes(record) : record)))
            return false;
        if (record.status == Status::Error) Message(record.error);
        if (progress_) streams_.Err(progress_->Update(MonotonicMicroseconds()));
        return true;
    }

    void HideProgress() {
        if (progress_) streams_.Err(progress_->Clear());
    }

    // An answer is a reply that is not empty; for "zero" only the reply "0"
    // is one, and any other, or none in time, is reported as the window
    // reports it. An error has been reported already.
    bool Answered(const Record& record) {
        if (record.status == Status::Error) return false;
        if (options_.command != Command::Zero) return !record.reply.empty();
        if (device::IsZeroed(record.reply)) return true;
        Message(StringToUtf8(device::kZeroingRefused));
        return false;
    }

    bool Write(const std::string& text) {
        if (text.empty() || WriteOut(streams_, text)) return true;
        outputFailed_ = true;
        summary_.Stop("the output could not be written");
        return false;
    }

    void Message(const std::string& line) {
        HideProgress();
        streams_.Err(line + "\n");
    }

    // The end of every run: the progress line goes, the summary is printed,
    // the chart written; then the status, a failed output (or chart) first,
    // then a stop request, then how the exchanges went.
    int Finish(int status) {
        HideProgress();
        if (const Stop stop = streams_.Stopped(); stop != Stop::None && !ranThrough_)
            summary_.Stop(std::string(StopName(stop)));
        const std::string summary = FormatSummaries(summary_.Results());
        if (printsSummary_) streams_.Err(summary);
        if (plot_) WritePlot(summary);
        if (outputFailed_) return kOutputFailed;
        if (const Stop stop = streams_.Stopped(); stop != Stop::None) return StopStatus(stop);
        return status;
    }

    void WritePlot(const std::string& caption) {
        const std::string path = StringToUtf8(options_.plotPath);
        const std::string problem = streams_.WriteWholeFile(path, plot_->Svg(title_, caption));
        if (problem.empty()) return;
        Message("sorvin-cli: the chart could not be written to " + path + ": " + problem);
        outputFailed_ = true;
    }

    const Options& options_;
    const std::string title_;
    const std::string address_;  // as given, for every record
    Streams& streams_;
    Summaries summary_;
    std::optional<Progress> progress_;
    std::optional<PlotBuilder> plot_;
    bool outIsTerminal_ = false;
    bool printsSummary_ = false;
    bool showsProgress_ = false;
    bool outputFailed_ = false;
    bool ranThrough_ = false;  // every exchange of the count, or every input line, was made
};

// The chart's heading: the command line as it was given.
std::string Title(const std::vector<String>& arguments) {
    std::string title = "sorvin-cli";
    for (const String& argument : arguments) title += " " + StringToUtf8(argument);
    return title;
}

}  // namespace

int Run(const std::vector<String>& arguments, Streams& streams) {
    const Parsed parsed = ParseArguments(arguments);
    if (parsed.kind == Parsed::Kind::Help) {
        return WriteOut(streams, UsageText()) ? kAllAnswered : kOutputFailed;
    }
    if (parsed.kind == Parsed::Kind::Usage) {
        streams.Err("sorvin-cli: " + parsed.problem + " (see sorvin-cli --help)\n");
        return kWrongUsage;
    }
    return Session(parsed.options, Title(arguments), streams).Run();
}

}  // namespace cli
