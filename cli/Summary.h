// The summary of a run, built record by record in memory that does not grow
// with the run: how many exchanges and how each ended (answered, missed,
// failed), the minimum, mean, maximum and standard deviation of the numeric
// readings, the median and 99th percentile of the reply time, and how many
// exchanges took longer than the interval that the schedule gave them.
// No I/O: FormatSummary gives its text, in English, one fact a line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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
    std::int64_t intervalUs = 0;      // the schedule's interval; 0: back to back
    std::int64_t overruns = 0;        // exchanges that took longer than the interval
    std::int64_t worstOverrunUs = 0;  // by how much the worst of them did
};

class Summary {
public:
    // intervalUs: the time from the start of one exchange to the start of
    // the next (0 for back to back, where no exchange can overrun).
    explicit Summary(std::int64_t intervalUs);

    // record: one exchange as printed. startUs, endUs: when the exchange
    // began and ended, on a clock that does not go back; an exchange overran
    // its slot when it took longer than the interval.
    void Add(const Record& record, std::int64_t startUs, std::int64_t endUs);

    SummaryResult Result() const;

private:
    SummaryResult result_;
    double sumOfSquares_ = 0;  // of the readings' distances from the running mean
    ReplyTimes replyTimes_;
};

// Whether a run ends with its summary on standard error: with --summary,
// and always when standard error is a terminal.
bool PrintsSummary(const Options& options, bool errIsTerminal);

// For example:
//   20 exchanges: 17 answered, 2 misses, 1 error
//   readings: 16 numeric, minimum 12.3401, mean 12.3456, maximum 12.3512, standard deviation 0.00231
//   reply time: median 0.412 ms, 99th percentile 1.250 ms
//   interval 100 ms: 2 exchanges overran it, by up to 42.125 ms
// The last line only with an interval; each line ends in a line feed.
std::string FormatSummary(const SummaryResult& summary);

// A count with its noun, singular or plural: "1 miss", "2 misses".
std::string Counted(std::int64_t n, const char* one, const char* many);

}  // namespace cli
