// The summary of a run, built record by record in memory that does not grow
// with the run: how many exchanges and how each ended (answered, missed,
// failed), the minimum, mean, maximum and standard deviation of the numeric
// readings, the median and 99th percentile of the reply time, how many
// exchanges took longer than the interval that the schedule gave them, how
// often the link was connected again and how long it was without one, and
// whether the run stopped before its count was done, and why. Summaries
// keeps one Summary for each device of a run, by the records' address.
// No I/O: FormatSummary gives its text, in English, one fact a line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Arguments.h"
#include "Report.h"

namespace cli {

// A reply is a numeric reading when all of it is one decimal number: an
// optional sign, digits with an optional decimal point (".5" and "5." too),
// an optional exponent ("1.5E-3"), and a finite value. Anything else is not:
// units ("12 mV"), a decimal comma, hexadecimal, "inf" and "nan", blanks
// inside, the empty reply. Read without regard to the locale.
std::optional<double> NumericReading(const String& reply);

// How many decimals a numeric reading was sent with: the digits after its
// point, less its exponent ("12.340" 3, "5" 0, "1.5E-3" 4, "1.5E2" 0).
int ReadingDecimals(const String& reply);

// Reply times in microseconds, counted in a histogram of fixed size (35 KiB):
// times below 128 us each have a bucket of their own; above, every doubling
// is cut into 128 buckets, and a quantile is the middle of its bucket, so it
// lies within 0.4% of a time that was added. Times from about 25 days up
// share the last bucket.
class ReplyTimes {
public:
    ReplyTimes();
    void Add(std::int64_t us);
    std::int64_t Count() const { return count_; }
    // The nearest-rank quantile: the smallest time that at least percent % of
    // the times do not exceed. 0 when no time was added.
    std::int64_t Percentile(int percent) const;

private:
    std::vector<std::int64_t> buckets_;
    std::int64_t count_ = 0;
};

struct SummaryResult {
    std::int64_t count = 0;     // exchanges
    std::int64_t answered = 0;  // Status::Ok: a reply line came, numeric or not
    std::int64_t misses = 0;    // Status::Timeout
    std::int64_t errors = 0;    // Status::Error
    std::int64_t numeric = 0;   // answered with a numeric reading
    double minimum = 0;         // of the numeric readings; 0 when there is none
    double mean = 0;
    double maximum = 0;
    double standardDeviation = 0;  // the sample's (divided by n - 1); 0 below two readings
    std::int64_t medianUs = 0;     // of the answered exchanges' reply times
    std::int64_t p99Us = 0;
    int decimals = 0;              // the most any numeric reading was sent with
    std::int64_t intervalUs = 0;      // the schedule's interval; 0: back to back
    std::int64_t overruns = 0;        // exchanges that took longer than the interval
    std::int64_t worstOverrunUs = 0;  // by how much the worst of them did
    std::int64_t planned = 0;         // the exchanges the run was to make; 0: no count
    std::string stopped;              // why the run ended early; empty when it did not
    std::int64_t reconnects = 0;      // times the link was connected again
    std::int64_t offlineUs = 0;       // the time without a link, from each loss to its return
};

class Summary {
public:
    // intervalUs: the time from the start of one exchange to the start of
    // the next (0 for back to back, where no exchange can overrun). planned:
    // the exchanges the run is to make (0 when it has no count).
    explicit Summary(std::int64_t intervalUs, std::int64_t planned = 0);

    // record: one exchange as printed. startUs, endUs: when the exchange
    // began and ended, on a clock that does not go back; an exchange overran
    // its slot when it took longer than the interval.
    void Add(const Record& record, std::int64_t startUs, std::int64_t endUs);

    // The link was lost at lostAt and connected again at back.
    void AddReconnect(std::chrono::steady_clock::time_point lostAt,
                      std::chrono::steady_clock::time_point back);

    // The run ends before its count is done (or, without a count, before
    // its input): why, one line ("interrupted", a link's message). The
    // first reason is kept.
    void Stop(const std::string& reason);

    SummaryResult Result() const;

private:
    SummaryResult result_;
    long double mean_ = 0;          // of the readings so far
    long double sumOfSquares_ = 0;  // of the readings' distances from the running mean
    ReplyTimes replyTimes_;
};

// One Summary for each device, in the order their first records came.
class Summaries {
public:
    Summaries(std::int64_t intervalUs, std::int64_t planned);

    // The device's summary, made empty on first use.
    Summary& Of(const std::string& address);
    // To the summary of record.address.
    void Add(const Record& record, std::int64_t startUs, std::int64_t endUs);
    // Every device's run ends early, for the same reason.
    void Stop(const std::string& reason);

    std::vector<std::pair<std::string, SummaryResult>> Results() const;

private:
    std::int64_t intervalUs_;
    std::int64_t planned_;
    std::vector<std::pair<std::string, Summary>> devices_;
};

// Whether a run ends with its summary on standard error: with --summary,
// and always when standard error is a terminal.
bool PrintsSummary(const Options& options, bool errIsTerminal);

// For example:
//   stopped after 20 of 150: Die Verbindung wurde erfolgreich geschlossen.
//   20 exchanges: 17 answered, 2 misses, 1 error
//   readings: 16 numeric, minimum 12.3401, mean 12.345612, maximum 12.3512,
//     standard deviation 0.00231 (on one line)
//   reply time: median 0.412 ms, 99th percentile 1.250 ms
//   interval 100 ms: 2 exchanges overran it, by up to 42.125 ms
//   link: 1 reconnect, 2.250 s without a link
// The first line only for a run that stopped early, the interval's only with
// an interval, the link's only when it was connected again; each line ends
// in a line feed. The readings are plain decimals: the minimum and maximum
// with as many decimals as the readings were sent with, the mean with two
// more, the standard deviation to three significant digits.
std::string FormatSummary(const SummaryResult& summary);

// "stopped after 101 of 150: REASON" for a run that stopped early, without
// line end; empty for one that did not.
std::string StoppedLine(const SummaryResult& summary);

// One device's summary as FormatSummary gives it; for several, each under a
// line with its address, its lines indented by two blanks.
std::string FormatSummaries(const std::vector<std::pair<std::string, SummaryResult>>& devices);

// A reading in plain decimals: fixed notation with the decimals given, or,
// for a value that would take more than 15 digits before or after the point,
// the shortest text that reads back as it (1e+308).
std::string PlainNumber(double value, int decimals);

// A count with its noun, singular or plural: "1 miss", "2 misses".
std::string Counted(std::int64_t n, const char* one, const char* many);

}  // namespace cli
