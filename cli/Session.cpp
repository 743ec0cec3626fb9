#include "Session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Arguments.h"
#include "Backoff.h"
#include "DeviceLink.h"
#include "Metrics.h"
#include "Plot.h"
#include "Progress.h"
#include "Report.h"
#include "Summary.h"

namespace cli {

namespace {

using Steady = std::chrono::steady_clock;

const std::string kOverlongLine =
    "the line is longer than " + std::to_string(kMaxInputLineBytes) + " bytes";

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

// The system clock, as finely as it tells the time.
std::int64_t UnixNanoseconds() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

// An exchange's record, when it began and ended on the steady clock (in
// microseconds), and whether the link failed in it. An error that leaves
// the link usable (a reply too long for a line) fails only that reply; a
// failed link (closed, reset, a send that timed out) ends the device's run,
// or is connected again. An exchange that a stop request (or the run's end)
// ended before its request went out has no record: nothing was sent.
struct Outcome {
    Record record;
    std::int64_t startUs = 0;
    std::int64_t endUs = 0;
    bool linkFailed = false;
    bool stopped = false;
};

// The record is timed from the request, the outcome from the exchange's
// start: the settling of a reply still owed comes before the request and
// belongs to the slot, not to the reply.
Outcome ExchangeOnce(device::Connection& connection, const String& command,
                     const std::string& address) {
    using std::chrono::duration_cast;
    using std::chrono::microseconds;
    Outcome outcome;
    Record& record = outcome.record;
    record.address = address;
    const std::int64_t startUnixNs = UnixNanoseconds();
    const std::int64_t startUs = MonotonicMicroseconds();
    const device::Outcome exchanged = connection.Exchange(command);
    record.code = device::ErrorCodeName(exchanged.code);
    outcome.stopped = exchanged.code == device::ErrorCode::Stopped;
    switch (exchanged.status) {
    case device::Status::Reply:
        record.reply = exchanged.reply;
        record.bytes = exchanged.bytes;
        break;
    case device::Status::NoReply:
        record.status = Status::Timeout;
        break;
    case device::Status::LinkFailed:
        outcome.linkFailed = true;
        [[fallthrough]];
    case device::Status::Error:
        record.status = Status::Error;
        record.error = OneLine(exchanged.message);
        break;
    }
    const std::int64_t sentUs =
        duration_cast<microseconds>(exchanged.sentAt.time_since_epoch()).count();
    SetSentAt(record, startUnixNs + (sentUs - startUs) * 1000);
    record.tookUs = duration_cast<microseconds>(exchanged.took).count();
    outcome.startUs = startUs;
    outcome.endUs = sentUs + record.tookUs;
    return outcome;
}

// A line of input that cannot go out as a command: a record of its own.
Outcome Unsendable(std::string problem, const std::string& address) {
    Outcome outcome;
    outcome.record.address = address;
    SetSentAt(outcome.record, UnixNanoseconds());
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

// The run's one writer: every record and message of every device goes
// through it, one at a time, each whole; and the run's reports beside the
// records: the summary, the progress line on a terminal, and the chart for
// --plot. Once the output fails, or a stop is asked for, the run is ending:
// every device's wait ends and no device starts another exchange.
class Output {
public:
    Output(const Options& options, std::string title, Streams& streams)
        : options_(options),
          title_(std::move(title)),
          streams_(streams),
          several_(options.addresses.size() > 1),
          summary_(std::int64_t{options.intervalMs} * 1000,
                   options.linesFromInput ? 0 : options.count),
          outIsTerminal_(streams.IsTerminal(Streams::Stream::Out)) {
        const bool errIsTerminal = streams.IsTerminal(Streams::Stream::Err);
        printsSummary_ = PrintsSummary(options, errIsTerminal);
        showsProgress_ = ShowsProgress(options, errIsTerminal);
        std::vector<std::string> addresses;
        for (const String& address : options.addresses) addresses.push_back(StringToUtf8(address));
        for (const std::string& address : addresses) summary_.Of(address);
        if (!options.metricsPath.empty()) {
            metrics_.emplace(addresses);
            WriteMetrics();
        }
    }

    bool Ending() const { return ending_ || streams_.Stopped() != Stop::None; }

    // A device has its first connection: the header goes out before the
    // first record, and the progress line and the chart begin.
    bool Connected() {
        const std::lock_guard<std::mutex> hold(lock_);
        if (std::exchange(connected_, true)) return !outputFailed_;
        if (!options_.plotPath.empty()) plot_.emplace();
        if (showsProgress_) {
            progress_.emplace(options_.count * static_cast<std::int64_t>(options_.addresses.size()),
                              MonotonicMicroseconds(), streams_.TerminalColumns());
        }
        return Write(Header(options_.format));
    }

    // The one place every exchange's record goes: the reports, the output,
    // and an error's message to standard error as well. The progress line is
    // taken away before a record goes to a terminal (standard output and
    // error may be the same one) and before a message, and drawn again after
    // them. False once the output has failed.
    bool Deliver(const Outcome& outcome) {
        const std::lock_guard<std::mutex> hold(lock_);
        if (outputFailed_) return false;
        const Record& record = outcome.record;
        summary_.Add(record, outcome.startUs, outcome.endUs);
        if (plot_) plot_->Add(record);
        if (progress_) {
            progress_->Add(record);
            if (outIsTerminal_) HideProgress();
        }
        if (!Write(RecordText(record))) return false;
        AddToMetrics(record);
        if (record.status == Status::Error) Message(record.address, record.error);
        if (progress_) streams_.Err(progress_->Update(MonotonicMicroseconds()));
        return true;
    }

    // The record of a link connected again at back after it failed at lostAt.
    bool Reconnected(const std::string& address, Steady::time_point lostAt,
                     Steady::time_point back) {
        const std::lock_guard<std::mutex> hold(lock_);
        if (outputFailed_) return false;
        summary_.Of(address).AddReconnect(lostAt, back);
        Record record;
        record.address = address;
        SetSentAt(record, UnixNanoseconds());
        record.tookUs = std::chrono::duration_cast<std::chrono::microseconds>(back - lostAt).count();
        record.status = Status::Reconnected;
        if (progress_ && outIsTerminal_) HideProgress();
        if (!Write(RecordText(record))) return false;
        AddToMetrics(record);
        return true;
    }

    // An answer is a reply that is not empty; for "zero" only the reply "0"
    // is one, and any other, or none in time, is reported as the window
    // reports it. An error has been reported already.
    bool Answered(const Record& record) {
        if (record.status == Status::Error) return false;
        if (options_.command != Command::Zero) return !record.reply.empty();
        if (device::IsZeroed(record.reply)) return true;
        const std::lock_guard<std::mutex> hold(lock_);
        Message(record.address, StringToUtf8(device::kZeroingRefused));
        return false;
    }

    // A device's run ends before its count (or input) is done, for reason;
    // RanThrough: it made every exchange it was to make.
    void Stopped(const std::string& address, const std::string& reason) {
        const std::lock_guard<std::mutex> hold(lock_);
        summary_.Of(address).Stop(reason);
    }
    void RanThrough(const std::string& address) {
        const std::lock_guard<std::mutex> hold(lock_);
        ranThrough_.push_back(address);
    }

    // A message of the run's own about a device, on a line of its own.
    void Say(const std::string& line) {
        const std::lock_guard<std::mutex> hold(lock_);
        HideProgress();
        streams_.Err(line + "\n");
    }

    // The end of every run: the progress line goes, the summary is printed,
    // the chart written (not when no device was connected, for there was no
    // run); then the status, a failed output (or chart) first, then a stop
    // request, then how the devices went: the worst of them.
    int Finish(int status) {
        HideProgress();
        if (const Stop stop = streams_.Stopped(); stop != Stop::None) {
            for (const String& device : options_.addresses) {
                const std::string address = StringToUtf8(device);
                if (std::find(ranThrough_.begin(), ranThrough_.end(), address) == ranThrough_.end())
                    summary_.Of(address).Stop(std::string(StopName(stop)));
            }
        }
        const auto summaries = summary_.Results();
        if (printsSummary_) streams_.Err(FormatSummaries(summaries));
        if (plot_) WritePlot(summaries);
        if (metrics_) WriteMetrics();
        if (outputFailed_ || metricsFailed_) return kOutputFailed;
        if (const Stop stop = streams_.Stopped(); stop != Stop::None) return StopStatus(stop);
        return status;
    }

private:
    // With several devices, text output names each record's device.
    std::string RecordText(const Record& record) const {
        const bool hex = options_.replyBytes == ReplyBytes::Hex;
        std::string text = FormatRecord(options_.format, hex ? WithReplyBytes(record) : record);
        if (several_ && options_.format == Format::Text) text.insert(0, record.address + " ");
        return text;
    }

    bool Write(const std::string& text) {
        if (text.empty() || WriteOut(streams_, text)) return true;
        outputFailed_ = true;
        summary_.Stop("the output could not be written");
        ending_ = true;
        streams_.Wake();
        return false;
    }

    // With several devices, a message names its device.
    void Message(const std::string& address, const std::string& line) {
        HideProgress();
        streams_.Err((several_ ? address + ": " : std::string()) + line + "\n");
    }

    void HideProgress() {
        if (progress_) streams_.Err(progress_->Clear());
    }

    void AddToMetrics(const Record& record) {
        if (!metrics_) return;
        metrics_->Add(record);
        if (metricsSchedule_.Due(MonotonicMicroseconds())) WriteMetrics();
    }

    // The metrics' file is replaced with each record; a write that fails is
    // said once, and the run goes on (the records are its output), trying
    // again with the next record. It ends with status 4 when the last write
    // failed, for the file does not hold the run's end then.
    void WriteMetrics() {
        const std::string path = StringToUtf8(options_.metricsPath);
        const std::string problem = streams_.WriteWholeFile(path, metrics_->Text());
        metricsSchedule_.Wrote(MonotonicMicroseconds());
        metricsFailed_ = !problem.empty();
        if (problem.empty() || std::exchange(metricsFailureSaid_, true)) return;
        HideProgress();
        streams_.Err("sorvin-cli: the metrics could not be written to " + path + ": " + problem +
                     "\n");
    }

    void WritePlot(const std::vector<std::pair<std::string, SummaryResult>>& summaries) {
        const std::string path = StringToUtf8(options_.plotPath);
        const std::string problem = streams_.WriteWholeFile(path, plot_->Svg(title_, summaries));
        if (problem.empty()) return;
        HideProgress();
        streams_.Err("sorvin-cli: the chart could not be written to " + path + ": " + problem +
                     "\n");
        outputFailed_ = true;
    }

    const Options& options_;
    const std::string title_;
    Streams& streams_;
    const bool several_;
    std::mutex lock_;
    std::atomic<bool> ending_{false};
    Summaries summary_;
    std::vector<std::string> ranThrough_;  // the devices that made every exchange
    std::optional<Progress> progress_;
    std::optional<Chart> plot_;
    std::optional<Metrics> metrics_;
    MetricsSchedule metricsSchedule_;
    bool metricsFailed_ = false;       // the last write of the metrics' file failed
    bool metricsFailureSaid_ = false;  // a failed write is said once a run
    bool connected_ = false;
    bool outIsTerminal_ = false;
    bool printsSummary_ = false;
    bool showsProgress_ = false;
    bool outputFailed_ = false;
};

// One device's part of a run, on a connection and link of its own: it
// connects, makes its exchanges on its own schedule and, with --reconnect,
// connects again after its link failed. Its client is destroyed before Run
// returns, which shuts the connection down in order whatever ended it.
class DeviceRun {
public:
    DeviceRun(const Options& options, const String& address, Output& output, Streams& streams)
        : options_(options),
          address_(address),
          addressText_(StringToUtf8(address)),
          output_(output),
          streams_(streams),
          connection_(streams.StopHandle()) {}

    int Run() {
        if (!Connect()) {
            output_.Stopped(addressText_, connectFailure_);
            return kConnectionFailed;
        }
        if (!output_.Connected()) return kOutputFailed;
        const int status = Exchanges();
        connection_.Release();
        return status;
    }

private:
    // A connection, or its failure said on standard error.
    bool Connect() {
        try {
            connection_.Connect(address_, options_.port,
                                std::chrono::milliseconds(options_.connectTimeoutMs));
            return true;
        } catch (const device::EConnectionFailed& e) {
            connectFailure_ = ConnectionFailedLine(e);
        } catch (const Exception& e) {
            connectFailure_ = OneLine(e.Message()) + " " + addressText_;
        }
        output_.Say(connectFailure_);
        return false;
    }

    // ">connection failed<", the address, and why: the cause's own text and
    // its code ("... 10061 ... (refused)").
    std::string ConnectionFailedLine(const device::EConnectionFailed& e) const {
        std::string line = OneLine(e.Message()) + " " + addressText_;
        const std::string cause = OneLine(e.Cause());
        const std::string_view code = device::ErrorCodeName(e.Code());
        if (!cause.empty()) line += ": " + cause;
        if (!code.empty()) line += (cause.empty() ? ": " : " ") + ("(" + std::string(code) + ")");
        return line;
    }

    // Each exchange starts the interval after the one before it was due, or
    // at once when that one ended later; a stop request ends the wait and
    // the run, and an exchange only while it waits for a reply still owed,
    // before its request goes out. A link that fails ends the run, or, with
    // --reconnect, is connected again, and the schedule goes on.
    int Exchanges() {
        bool allAnswered = true;
        const String command = CommandText(options_);
        const auto interval = std::chrono::milliseconds(options_.intervalMs);
        Steady::time_point due = Steady::now();
        for (std::int64_t done = 0;; ++done) {
            if (interval.count() > 0) WaitUntil(due);
            if (output_.Ending()) break;
            const std::optional<Outcome> outcome = Next(command, done);
            if (!outcome) {
                if (!output_.Ending()) output_.RanThrough(addressText_);
                break;
            }
            if (outcome->stopped) break;
            if (!output_.Deliver(*outcome)) return kOutputFailed;
            allAnswered = output_.Answered(outcome->record) && allAnswered;
            if (outcome->linkFailed && !(options_.reconnect && Reconnect())) {
                const bool last = !options_.linesFromInput && done + 1 >= options_.count;
                if (!last && !output_.Ending()) output_.Stopped(addressText_, outcome->record.error);
                return kSomeFailed;
            }
            if (interval.count() > 0) due = std::max(due + interval, Steady::now());
        }
        return allAnswered ? kAllAnswered : kSomeFailed;
    }

    // The next exchange, or none when the run is through: the command again
    // until the count is done, or the next line of standard input.
    std::optional<Outcome> Next(const String& command, std::int64_t done) {
        if (!options_.linesFromInput) {
            if (done >= options_.count) return std::nullopt;
            return ExchangeOnce(connection_, command, addressText_);
        }
        const std::optional<InputLine> line = streams_.ReadLine();
        if (!line) return std::nullopt;
        if (line->overlong) return Unsendable(kOverlongLine, addressText_);
        const String typed = Utf8ToString(line->text);
        const std::string problem = CommandLineProblem(typed);
        return problem.empty() ? ExchangeOnce(connection_, typed, addressText_)
                               : Unsendable(problem, addressText_);
    }

    // After a link failure: the old connection released, attempts on the
    // back-off's schedule until one connects (a record says so) or the run
    // is ending (false). A new connection owes no reply of the old one.
    bool Reconnect() {
        const Steady::time_point failedAt = Steady::now();
        connection_.Release();
        Backoff backoff(failedAt);
        for (;;) {
            WaitUntil(backoff.Due());
            if (output_.Ending()) return false;
            if (Connect()) return output_.Reconnected(addressText_, failedAt, Steady::now());
            backoff.Failed(Steady::now());
        }
    }

    void WaitUntil(Steady::time_point due) {
        for (auto left = due - Steady::now(); left > Steady::duration::zero();
             left = due - Steady::now()) {
            if (output_.Ending()) return;
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            streams_.WaitOrStop(static_cast<int>(ms));
        }
    }

    const Options& options_;
    const String address_;
    const std::string addressText_;  // as given, for every record
    Output& output_;
    Streams& streams_;
    device::Connection connection_;
    std::string connectFailure_;  // the last attempt's, as said
};

// The chart's heading: the command line as it was given.
std::string Title(const std::vector<String>& arguments) {
    std::string title = "sorvin-cli";
    for (const String& argument : arguments) title += " " + StringToUtf8(argument);
    return title;
}

}  // namespace

// One device runs on the calling thread; several each on a thread of its own,
// side by side, so that a slow or silent one holds up no other.
int Run(const std::vector<String>& arguments, Streams& streams) {
    const Parsed parsed = ParseArguments(arguments);
    if (parsed.kind == Parsed::Kind::Help) {
        return WriteOut(streams, UsageText()) ? kAllAnswered : kOutputFailed;
    }
    if (parsed.kind == Parsed::Kind::Version) {
        return WriteOut(streams, VersionText()) ? kAllAnswered : kOutputFailed;
    }
    if (parsed.kind == Parsed::Kind::Usage) {
        streams.Err("sorvin-cli: " + parsed.problem + " (see sorvin-cli --help)\n");
        return kWrongUsage;
    }
    const Options& options = parsed.options;
    Output output(options, Title(arguments), streams);
    std::vector<int> statuses(options.addresses.size(), kAllAnswered);
    const auto runDevice = [&](std::size_t i) {
        statuses[i] = DeviceRun(options, options.addresses[i], output, streams).Run();
    };
    if (options.addresses.size() == 1) {
        runDevice(0);
    } else {
        std::vector<std::thread> devices;
        for (std::size_t i = 0; i < options.addresses.size(); ++i) devices.emplace_back(runDevice, i);
        for (std::thread& device : devices) device.join();
    }
    return output.Finish(*std::max_element(statuses.begin(), statuses.end()));
}

}  // namespace cli
