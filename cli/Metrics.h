// A run's metrics in Prometheus' text exposition format, for the node
// exporter's textfile collector: built record by record, in memory that grows
// with the devices, not with the run. No I/O and no clock: records in, text
// out (the caller replaces the file with each new text).
//
// For each device address, as the label address="...":
//   sorvin_reading                      the last numeric reading (a gauge;
//                                       absent until the device gave one)
//   sorvin_reading_timestamp_seconds    when that reading's request went out,
//                                       seconds since 1970-01-01 UTC
//   sorvin_exchanges_total              exchanges, however they ended (a
//                                       record of each, but for reconnects)
//   sorvin_misses_total                 of them, no reply within the deadline
//   sorvin_errors_total                 of them, failed (the record's error)
//   sorvin_reconnects_total             connections made again after a link failed
//   sorvin_reply_duration_seconds       a histogram of the answered
//                                       exchanges' reply times
// The text holds no sample times (the textfile collector refuses them); the
// collector gives the file's own time as node_textfile_mtime_seconds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Report.h"

namespace cli {

// The histogram's upper bounds in microseconds, up to the 100 ms reply
// deadline (written in seconds: le="0.0005" ... le="0.1", and le="+Inf").
inline constexpr std::array<std::int64_t, 9> kReplyBucketsUs = {
    500, 1'000, 2'500, 5'000, 10'000, 25'000, 50'000, 75'000, 100'000};

class Metrics {
public:
    // addresses: the run's devices, in the order their samples are written;
    // each starts with its counters at 0. A record of another address adds it.
    explicit Metrics(const std::vector<std::string>& addresses);

    // A record of an exchange, or of a link connected again (Reconnected).
    void Add(const Record& record);

    std::string Text() const;

private:
    struct Device {
        std::string address;
        std::int64_t exchanges = 0;
        std::int64_t misses = 0;
        std::int64_t errors = 0;
        std::int64_t reconnects = 0;
        bool hasReading = false;
        double reading = 0;
        std::int64_t readingUnixMs = 0;
        std::array<std::int64_t, kReplyBucketsUs.size()> buckets{};  // not cumulative
        std::int64_t replies = 0;
        std::int64_t replyUsSum = 0;
    };

    Device& Of(const std::string& address);

    std::vector<Device> devices_;
};

// When the tool replaces the metrics' file: after a record once kWriteEveryUs
// have passed since it last did (so after each record at intervals of 100 ms
// and more, ten times a second at most when records come faster: replacing
// a file on disk costs a millisecond or two), and at the run's start and end.
class MetricsSchedule {
public:
    static constexpr std::int64_t kWriteEveryUs = 100'000;
    // nowUs: a clock that does not go back. True for the first call.
    bool Due(std::int64_t nowUs) const { return !written_ || nowUs - lastUs_ >= kWriteEveryUs; }
    void Wrote(std::int64_t nowUs) {
        written_ = true;
        lastUs_ = nowUs;
    }

private:
    bool written_ = false;
    std::int64_t lastUs_ = 0;
};

// A label value as the exposition format quotes it: backslash, double quote
// and line feed escaped; the quotes are the caller's.
std::string LabelValue(const std::string& utf8);

}  // namespace cli
