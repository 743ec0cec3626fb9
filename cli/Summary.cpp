/*
 * Turns a run's exchange records into per-device statistics and then into report text.
 * Summaries::Add finds or makes the device's Summary by address, and Summary::Add updates
 * counters, a running mean and a histogram of reply times, so no record is kept. Result works on a
 * copy of those counters and fills in the mean, deviation and percentiles, which hold their
 * defaults until then. FormatSummary and FormatSummaries build their lines from such results
 * alone. Nothing here locks, so calls on one object must not overlap.
 */
#include "Summary.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "Text.h"

namespace cli {

namespace {

constexpr int kSubBits = 7;                         // 128 buckets a doubling
constexpr std::int64_t kExactBelow = 1 << kSubBits;  // a bucket for each time below
constexpr int kTopExponent = 40;                     // 2^41 us: about 25 days
// 128 buckets for the exact times, then 128 for each exponent from 7 to 40: 128 + 34 * 128 = 4480.
constexpr int kBucketCount = kExactBelow + (kTopExponent - kSubBits + 1) * kExactBelow;

// MiddleOf undoes this mapping, so the two must change together. A negative time counts as 0, and
// one of 2^41 us or more goes into the last bucket, which keeps the index within the array.
int BucketOf(std::int64_t us) {
    if (us < kExactBelow) return static_cast<int>(us < 0 ? 0 : us);
    const int exponent = std::bit_width(static_cast<std::uint64_t>(us)) - 1;
    if (exponent > kTopExponent) return kBucketCount - 1;
    // The shift keeps the leading 8 bits, a value from 128 to 255, and taking 128 off leaves the
    // place within the doubling. For 1000 us the exponent is 9, 1000 >> 2 is 250, sub is 122 and
    // the bucket is 128 + 2 * 128 + 122 = 506.
    const int sub = static_cast<int>(us >> (exponent - kSubBits)) - kExactBelow;
    return kExactBelow + (exponent - kSubBits) * kExactBelow + sub;
}

// The middle of the bucket's range: the bucket's own time below 128 us.
std::int64_t MiddleOf(int bucket) {
    if (bucket < kExactBelow) return bucket;
    const int shift = (bucket - kExactBelow) / kExactBelow;
    const std::int64_t sub = (bucket - kExactBelow) % kExactBelow;
    // Bucket 506 gives shift 2 and sub 122, so it starts at 250 << 2 = 1000 and covers 1000 to
    // 1003; the result is 1001.
    const std::int64_t lowest = (kExactBelow + sub) << shift;
    return lowest + ((std::int64_t{1} << shift) - 1) / 2;
}

// Beyond this many digits before or after the point, numbers leave fixed notation; the limit also
// keeps fixed text well within PlainNumber's buffer.
constexpr int kMostPlainDigits = 15;

// The decimals that show value to three significant digits.
int ThreeSignificant(double value) {
    if (value == 0 || !std::isfinite(value)) return 0;
    // For 0.00231 the logarithm's floor is -3, which gives 5 decimals; from 100 up the result is
    // 0. Zero has no logarithm and is answered above.
    return std::max(0, 2 - static_cast<int>(std::floor(std::log10(std::abs(value)))));
}

std::string Significant(double value, int digits) {
    char text[40];
    // The general format drops trailing zeros and turns to an exponent for very large or small
    // values, so an interval of 1500 us reads "1.5".
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits).ptr;
    return std::string(text, end);
}

std::string CountsLine(const SummaryResult& s) {
    return Counted(s.count, "exchange", "exchanges") + ": " + std::to_string(s.answered) +
           " answered, " + Counted(s.misses, "miss", "misses") + ", " +
           Counted(s.errors, "error", "errors") + "\n";
}

std::string ReadingsLine(const SummaryResult& s) {
    if (s.numeric == 0) return "readings: none numeric\n";
    std::string line = "readings: " + std::to_string(s.numeric) + " numeric, minimum " +
                       PlainNumber(s.minimum, s.decimals) + ", mean " +
                       PlainNumber(s.mean, s.decimals + 2) + ", maximum " +
                       PlainNumber(s.maximum, s.decimals);
    // One reading has no spread, so the deviation is left out rather than shown as 0.
    if (s.numeric > 1) {
        const int decimals = ThreeSignificant(s.standardDeviation);
        // A deviation too small or too large for fixed notation is rounded to three digits here,
        // since PlainNumber would give its shortest exact text instead, with up to 17 digits.
        line += ", standard deviation " +
                (decimals <= kMostPlainDigits && s.standardDeviation < 1e15
                     ? PlainNumber(s.standardDeviation, decimals)
                     : Significant(s.standardDeviation, 3));
    }
    return line + "\n";
}

std::string ReplyTimeLine(const SummaryResult& s) {
    if (s.answered == 0) return "reply time: no reply\n";
    return "reply time: median " + Milliseconds(s.medianUs) + " ms" + ", 99th percentile " +
           Milliseconds(s.p99Us) + " ms\n";
}

std::string IntervalLine(const SummaryResult& s) {
    const std::string interval =
        "interval " + Significant(static_cast<double>(s.intervalUs) / 1000.0, 12) + " ms: ";
    if (s.overruns == 0) return interval + "no exchange overran it\n";
    return interval + Counted(s.overruns, "exchange", "exchanges") + " overran it, by up to " +
           Milliseconds(s.worstOverrunUs) + " ms\n";
}

std::string LinkLine(const SummaryResult& s) {
    if (s.reconnects == 0) return "";
    // Dividing by 1000 first makes Milliseconds show seconds: 2250000 us becomes 2250 and prints
    // as 2.250.
    return "link: " + Counted(s.reconnects, "reconnect", "reconnects") + ", " +
           Milliseconds(s.offlineUs / 1000) + " s without a link\n";
}

}  // namespace

std::optional<double> NumericReading(const String& reply) {
    std::string text = StringToUtf8(reply);
    std::size_t first = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) first = 1;
    // from_chars takes no plus sign, and it takes "inf" and "nan": a number
    // here has a digit or a point right after its sign.
    if (first >= text.size() ||
        !((text[first] >= '0' && text[first] <= '9') || text[first] == '.'))
        return std::nullopt;
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    const char* end = text.data() + text.size();
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // All of the text must be consumed, which rejects "12 mV" and also "0x10", where parsing stops
    // at the x. A value out of double's range comes back as an error.
    if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Expects a reply that NumericReading has accepted; it does not check the syntax again.
int ReadingDecimals(const String& reply) {
    const std::string text = StringToUtf8(reply);
    const std::size_t exponentAt = text.find_first_of("eE");
    const std::string mantissa = text.substr(0, exponentAt);
    const std::size_t point = mantissa.find('.');
    int decimals = point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
    if (exponentAt != std::string::npos) {
        int exponent = 0;
        const char* begin = text.data() + exponentAt + 1;
        if (begin < text.data() + text.size() && *begin == '+') ++begin;
        std::from_chars(begin, text.data() + text.size(), exponent);
        // "1.5E-3" has 1 decimal in its mantissa, and 1 - (-3) gives 4. The clamp keeps the
        // subtraction from overflowing int; an exponent too long for int leaves the 0 set above.
        decimals -= std::clamp(exponent, -100'000, 100'000);
    }
    return std::max(decimals, 0);
}

ReplyTimes::ReplyTimes() : buckets_(kBucketCount, 0) {}

void ReplyTimes::Add(std::int64_t us) {
    ++buckets_[BucketOf(us)];
    ++count_;
}

std::int64_t ReplyTimes::Percentile(int percent) const {
    if (count_ == 0) return 0;
    // The rank in whole numbers: ceil(percent * count / 100), at least 1.
    const std::int64_t rank = std::max<std::int64_t>(1, (percent * count_ + 99) / 100);
    // Walks up the buckets until the running total reaches the rank. With 20 times, the 99th
    // percentile has rank (1980 + 99) / 100 = 20, the slowest bucket in use.
    std::int64_t seen = 0;
    for (int bucket = 0; bucket < kBucketCount; ++bucket) {
        seen += buckets_[bucket];
        if (seen >= rank) return MiddleOf(bucket);
    }
    return MiddleOf(kBucketCount - 1);
}

Summary::Summary(std::int64_t intervalUs, std::int64_t planned) {
    result_.intervalUs = intervalUs;
    result_.planned = planned;
}

void Summary::AddReconnect(std::chrono::steady_clock::time_point lostAt,
                           std::chrono::steady_clock::time_point back) {
    ++result_.reconnects;
    // A return earlier than the loss adds nothing instead of shortening the total.
    result_.offlineUs += std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::microseconds>(back - lostAt).count());
}

void Summary::Stop(const std::string& reason) {
    // An empty text stands for a run that did not stop, so reason must not be empty.
    if (result_.stopped.empty()) result_.stopped = reason;
}

// The readings' mean and spread are kept by Welford's method, one reading at
// a time, without the loss of precision that sums of squares have, in long
// double, whose range holds the squares of any two doubles' distance (so
// readings of 1e308 and -1e308, or 0 and 5e-324, give a finite spread).
void Summary::Add(const Record& record, std::int64_t startUs, std::int64_t endUs) {
    ++result_.count;
    const std::int64_t overrunUs = endUs - startUs - result_.intervalUs;
    // Checked before the status, so that misses and errors count as overruns too.
    if (result_.intervalUs > 0 && overrunUs > 0) {
        ++result_.overruns;
        result_.worstOverrunUs = std::max(result_.worstOverrunUs, overrunUs);
    }
    if (record.status == Status::Timeout) {
        ++result_.misses;
        return;
    }
    if (record.status == Status::Error) {
        ++result_.errors;
        return;
    }
    ++result_.answered;
    replyTimes_.Add(record.tookUs);
    const std::optional<double> reading = NumericReading(record.reply);
    if (!reading) return;
    const double x = *reading;
    const std::int64_t n = ++result_.numeric;
    result_.decimals = std::max(result_.decimals, ReadingDecimals(record.reply));
    // The first reading replaces the initial 0, which would otherwise stay as the minimum of
    // positive readings or the maximum of negative ones.
    result_.minimum = n == 1 ? x : std::min(result_.minimum, x);
    result_.maximum = n == 1 ? x : std::max(result_.maximum, x);
    const long double delta = x - mean_;
    mean_ += delta / static_cast<long double>(n);
    // Multiplies the distance from the old mean by that from the new one, so mean_ must be updated
    // in between. Readings 2 and 4 move the mean from 2 to 3 and add 2 * 1 = 2; Result then gives
    // the square root of 2 / 1, about 1.414.
    sumOfSquares_ += delta * (x - mean_);
}

// Changes nothing in the summary, so it can be called during a run and records added afterwards.
SummaryResult Summary::Result() const {
    SummaryResult result = result_;
    result.mean = static_cast<double>(mean_);
    if (result.numeric > 1)
        result.standardDeviation = static_cast<double>(
            std::sqrt(sumOfSquares_ / static_cast<long double>(result.numeric - 1)));
    result.medianUs = replyTimes_.Percentile(50);
    result.p99Us = replyTimes_.Percentile(99);
    return result;
}

bool PrintsSummary(const Options& options, bool errIsTerminal) {
    return options.summary || errIsTerminal;
}

std::string StoppedLine(const SummaryResult& s) {
    if (s.stopped.empty()) return "";
    std::string line = "stopped after " + std::to_string(s.count);
    if (s.planned > 0) line += " of " + std::to_string(s.planned);
    return line + ": " + s.stopped;
}

std::string FormatSummary(const SummaryResult& summary) {
    const std::string stopped = summary.stopped.empty() ? "" : StoppedLine(summary) + "\n";
    // Without exchanges the other lines have nothing to tell, but a reconnect is still reported.
    if (summary.count == 0) return stopped + "no exchanges\n" + LinkLine(summary);
    std::string text = stopped + CountsLine(summary) + ReadingsLine(summary) +
                       ReplyTimeLine(summary);
    if (summary.intervalUs > 0) text += IntervalLine(summary);
    return text + LinkLine(summary);
}

std::string FormatSummaries(const std::vector<std::pair<std::string, SummaryResult>>& devices) {
    if (devices.empty()) return FormatSummary(SummaryResult{});
    if (devices.size() == 1) return FormatSummary(devices.front().second);
    std::string text;
    for (const auto& [address, result] : devices) {
        text += address + ":\n";
        const std::string lines = FormatSummary(result);
        // Relies on each line ending in a line feed: without the last one, npos + 1 would wrap to
        // 0 and the loop would start over.
        for (std::size_t start = 0; start < lines.size();) {
            const std::size_t end = lines.find('\n', start);
            text += "  " + lines.substr(start, end + 1 - start);
            start = end + 1;
        }
    }
    return text;
}

std::string PlainNumber(double value, int decimals) {
    char text[64];
    if (decimals <= kMostPlainDigits && std::abs(value) < 1e15) {
        const auto end = std::to_chars(text, text + sizeof text, value,
                                       std::chars_format::fixed, decimals).ptr;
        return std::string(text, end);
    }
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

Summaries::Summaries(std::int64_t intervalUs, std::int64_t planned)
    : intervalUs_(intervalUs), planned_(planned) {}

// A linear search that keeps the devices in order of first use. The reference is valid only until
// another device is added, as the vector may then move its elements.
Summary& Summaries::Of(const std::string& address) {
    for (auto& [known, summary] : devices_) {
        if (known == address) return summary;
    }
    return devices_.emplace_back(address, Summary(intervalUs_, planned_)).second;
}

void Summaries::Add(const Record& record, std::int64_t startUs, std::int64_t endUs) {
    Of(record.address).Add(record, startUs, endUs);
}

// Reaches the devices known at the time of the call; one added later starts without a reason.
void Summaries::Stop(const std::string& reason) {
    for (auto& device : devices_) device.second.Stop(reason);
}

std::vector<std::pair<std::string, SummaryResult>> Summaries::Results() const {
    std::vector<std::pair<std::string, SummaryResult>> results;
    for (const auto& [address, summary] : devices_) results.emplace_back(address, summary.Result());
    return results;
}

std::string Counted(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace cli
