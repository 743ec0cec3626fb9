// The run's metrics as the node exporter's textfile collector reads them,
// from given records.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "Metrics.h"
#include "Text.h"

namespace {

using cli::Metrics;
using cli::Record;
using cli::Status;

Record Make(const char* address, Status status, std::int64_t tookUs,
            const char16_t* reply = u"", std::int64_t sentUnixMs = 1798249339123) {
    Record record;
    record.address = address;
    record.sentUnixMs = sentUnixMs;
    record.tookUs = tookUs;
    record.status = status;
    record.reply = reply;
    if (status == Status::Error) record.error = "Die Verbindung wurde erfolgreich geschlossen.";
    return record;
}

// Two devices: each family once, with a sample per device in the run's
// order; the second has no reading yet, so it has no reading sample. The
// histogram counts replies only (numeric or not), cumulatively, a time on a
// bound in that bound's bucket.
TEST(Metrics, AWholeFileOfTwoDevices) {
    Metrics metrics({"127.0.0.1", "sensor-2"});
    metrics.Add(Make("127.0.0.1", Status::Ok, 500, u"12.3456", 1798249339000));
    metrics.Add(Make("127.0.0.1", Status::Ok, 501, u"-0.0004", 1798249339123));
    metrics.Add(Make("127.0.0.1", Status::Ok, 100'000, u"OVERLOAD", 1798249339500));
    metrics.Add(Make("127.0.0.1", Status::Timeout, 100'250));
    metrics.Add(Make("sensor-2", Status::Error, 300));
    metrics.Add(Make("sensor-2", Status::Ok, 120'000, u"7"));  // answered past the last bound
    metrics.Add(Make("sensor-2", Status::Ok, 2'000, u""));
    metrics.Add(Make("sensor-2", Status::Reconnected, 1'500'000));
    const std::string expected =
        "# HELP sorvin_reading The last numeric reading of the device.\n"
        "# TYPE sorvin_reading gauge\n"
        "sorvin_reading{address=\"127.0.0.1\"} -0.0004\n"
        "sorvin_reading{address=\"sensor-2\"} 7\n"
        "# HELP sorvin_reading_timestamp_seconds When the request of the last numeric reading "
        "went out, in seconds since 1970-01-01 UTC.\n"
        "# TYPE sorvin_reading_timestamp_seconds gauge\n"
        "sorvin_reading_timestamp_seconds{address=\"127.0.0.1\"} 1798249339.123\n"
        "sorvin_reading_timestamp_seconds{address=\"sensor-2\"} 1798249339.123\n"
        "# HELP sorvin_exchanges_total Exchanges with the device, however they ended.\n"
        "# TYPE sorvin_exchanges_total counter\n"
        "sorvin_exchanges_total{address=\"127.0.0.1\"} 4\n"
        "sorvin_exchanges_total{address=\"sensor-2\"} 3\n"
        "# HELP sorvin_misses_total Exchanges without a reply within the deadline.\n"
        "# TYPE sorvin_misses_total counter\n"
        "sorvin_misses_total{address=\"127.0.0.1\"} 1\n"
        "sorvin_misses_total{address=\"sensor-2\"} 0\n"
        "# HELP sorvin_errors_total Exchanges that failed.\n"
        "# TYPE sorvin_errors_total counter\n"
        "sorvin_errors_total{address=\"127.0.0.1\"} 0\n"
        "sorvin_errors_total{address=\"sensor-2\"} 1\n"
        "# HELP sorvin_reconnects_total Connections made again after the link failed.\n"
        "# TYPE sorvin_reconnects_total counter\n"
        "sorvin_reconnects_total{address=\"127.0.0.1\"} 0\n"
        "sorvin_reconnects_total{address=\"sensor-2\"} 1\n"
        "# HELP sorvin_reply_duration_seconds Time from the request to the reply, of the "
        "exchanges that were answered.\n"
        "# TYPE sorvin_reply_duration_seconds histogram\n"
        "sorvin_reply_duration_seconds_bucket{address=\"127.0.0.1\",le=\"0.0005\"} 1\n"
        "sorvin_reply_duration_seconds_bucket{address=\"127.0.0.1\",le=\"0.001\"} 2\n"
        "sorvin_reply_duration_seconds_bucket{address=\"127.0.0.1\",le=\"0.0025\"} 2\n"
        "sorvin_reply_duration_seconds_bucket{address=\"127.0.0.1\",le=\"0.005\"} 2\n"
        "sorvin_reply_duration_seconds_bucket{address=\"127.0.0.1\",le=\"0.01\"} 2\n"
        "sorvin_reply_duration_seconds_bucket{address=\"127.0.0.1\",le=\"0.025\"} 2\n"
        "sorvin_reply_duration_seconds_bucket{address=\"127.0.0.1\",le=\"0.05\"} 2\n"
        "sorvin_reply_duration_seconds_bucket{address=\"127.0.0.1\",le=\"0.075\"} 2\n"
        "sorvin_reply_duration_seconds_bucket{address=\"127.0.0.1\",le=\"0.1\"} 3\n"
        "sorvin_reply_duration_seconds_bucket{address=\"127.0.0.1\",le=\"+Inf\"} 3\n"
        "sorvin_reply_duration_seconds_sum{address=\"127.0.0.1\"} 0.101001\n"
        "sorvin_reply_duration_seconds_count{address=\"127.0.0.1\"} 3\n"
        "sorvin_reply_duration_seconds_bucket{address=\"sensor-2\",le=\"0.0005\"} 0\n"
        "sorvin_reply_duration_seconds_bucket{address=\"sensor-2\",le=\"0.001\"} 0\n"
        "sorvin_reply_duration_seconds_bucket{address=\"sensor-2\",le=\"0.0025\"} 1\n"
        "sorvin_reply_duration_seconds_bucket{address=\"sensor-2\",le=\"0.005\"} 1\n"
        "sorvin_reply_duration_seconds_bucket{address=\"sensor-2\",le=\"0.01\"} 1\n"
        "sorvin_reply_duration_seconds_bucket{address=\"sensor-2\",le=\"0.025\"} 1\n"
        "sorvin_reply_duration_seconds_bucket{address=\"sensor-2\",le=\"0.05\"} 1\n"
        "sorvin_reply_duration_seconds_bucket{address=\"sensor-2\",le=\"0.075\"} 1\n"
        "sorvin_reply_duration_seconds_bucket{address=\"sensor-2\",le=\"0.1\"} 1\n"
        "sorvin_reply_duration_seconds_bucket{address=\"sensor-2\",le=\"+Inf\"} 2\n"
        "sorvin_reply_duration_seconds_sum{address=\"sensor-2\"} 0.122\n"
        "sorvin_reply_duration_seconds_count{address=\"sensor-2\"} 2\n";
    EXPECT_EQ(metrics.Text(), expected);
}

// Before any record the counters are there at 0, so that a rate over them
// starts with the run; the reading is not there until there is one.
TEST(Metrics, CountersStartAtZeroAndTheReadingWaitsForOne) {
    Metrics metrics({"127.0.0.1"});
    const std::string before = metrics.Text();
    EXPECT_NE(before.find("sorvin_exchanges_total{address=\"127.0.0.1\"} 0\n"), std::string::npos);
    EXPECT_NE(before.find("sorvin_reply_duration_seconds_count{address=\"127.0.0.1\"} 0\n"),
              std::string::npos);
    EXPECT_EQ(before.find("sorvin_reading"), std::string::npos);

    // A later reply that is no number leaves the last reading as it was.
    metrics.Add(Make("127.0.0.1", Status::Ok, 400, u"1.5E-3", 1000));
    metrics.Add(Make("127.0.0.1", Status::Ok, 400, u"12 mV", 2000));
    const std::string after = metrics.Text();
    EXPECT_NE(after.find("sorvin_reading{address=\"127.0.0.1\"} 0.0015\n"), std::string::npos);
    EXPECT_NE(after.find("sorvin_reading_timestamp_seconds{address=\"127.0.0.1\"} 1\n"),
              std::string::npos);
}

// A record of an address the run did not name adds it after the others.
TEST(Metrics, ARecordOfAnotherAddressAddsIt) {
    Metrics metrics({"b"});
    metrics.Add(Make("a", Status::Timeout, 100'000));
    const std::string text = metrics.Text();
    const auto b = text.find("sorvin_misses_total{address=\"b\"} 0\n");
    const auto a = text.find("sorvin_misses_total{address=\"a\"} 1\n");
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(a, std::string::npos);
    EXPECT_LT(b, a);
}

// The file is replaced after each record, but not more than ten times a
// second: the first record's is due, then each once 100 ms have passed.
TEST(Metrics, TheFileIsReplacedTenTimesASecondAtMost) {
    cli::MetricsSchedule schedule;
    EXPECT_TRUE(schedule.Due(5'000'000));
    schedule.Wrote(5'000'000);
    const std::pair<std::int64_t, bool> cases[] = {
        {5'000'000, false}, {5'099'999, false}, {5'100'000, true}, {9'000'000, true}};
    for (const auto& [now, due] : cases) EXPECT_EQ(schedule.Due(now), due) << now;
    schedule.Wrote(5'100'000);
    EXPECT_FALSE(schedule.Due(5'150'000));
}

// An address is what was typed: whatever it holds stays inside its quotes.
TEST(Metrics, LabelValuesAreEscaped) {
    const std::pair<const char*, const char*> cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"a\"b", "a\\\"b"},
        {"a\\b", "a\\\\b"},
        {"a\nb", "a\\nb"},
        {"tail\\", "tail\\\\"},
        {"r\xC3\xA4um", "r\xC3\xA4um"},
    };
    for (const auto& [raw, escaped] : cases) EXPECT_EQ(cli::LabelValue(raw), escaped) << raw;
}

TEST(Metrics, NumbersArePlainDecimalsThatReadBack) {
    const std::pair<double, const char*> cases[] = {
        {0.0004, "0.0004"},
        {12.3456, "12.3456"},
        {-3, "-3"},
        {1e-5, "0.00001"},
        {1e21, "1000000000000000000000"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 0.0, "+Inf"},
        {-1.0 / 0.0, "-Inf"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(cli::PlainNumber(value), text) << text;
    EXPECT_EQ(cli::PlainNumber(0.0 / 0.0), "NaN");
    const std::string tiny = cli::PlainNumber(5e-324);
    double back = 0;
    std::from_chars(tiny.data(), tiny.data() + tiny.size(), back);
    EXPECT_EQ(back, 5e-324);
    EXPECT_EQ(tiny.find('e'), std::string::npos);
}

}  // namespace
