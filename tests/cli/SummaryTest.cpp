// The summary of a run: what counts as a reading, the readings' statistics,
// the reply time's quantiles from the bounded histogram, the overruns, and
// the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Summary.h"

namespace {

using cli::Record;
using cli::Status;

// Builds an exchange that ended with a reply. The five initializers are positional, so reordering
// the members of Record changes what each one means. The last is the error text, empty here. The
// address is not set, and a test that needs one assigns it afterwards.
Record Reply(const String& text, std::int64_t tookUs = 500) {
    return Record{0, tookUs, Status::Ok, text, ""};
}

TEST(Summary, WhatCountsAsANumericReading) {
    // Each text must be consumed whole. A sign, a missing digit on one side of the point and an
    // exponent in either case are all accepted.
    const std::pair<String, double> numbers[] = {
        {u"12.3456", 12.3456}, {u"+1.5E-3", 0.0015}, {u"-0.5", -0.5}, {u".5", 0.5},
        {u"5.", 5},            {u"0", 0},            {u"-7e2", -700},
    };
    for (const auto& [text, value] : numbers) {
        const auto reading = cli::NumericReading(text);
        ASSERT_TRUE(reading.has_value()) << StringToUtf8(text);
        EXPECT_DOUBLE_EQ(*reading, value) << StringToUtf8(text);
    }
    // A lenient parser such as strtod would accept part or all of many of these: "12 mV" as 12,
    // "1,5" as 1, "0x1A" as 26, and "inf" and "nan" as they stand. "1e999" has the right form but
    // overflows a double. The last text is a digit outside ASCII, which does not count as a digit
    // here.
    const String others[] = {u"",     u"12 mV", u"1,5",  u"0x1A", u"inf", u"nan", u"-inf",
                             u"1e999", u"1 2",  u"+",    u"-",    u".",   u"e5",  u"1e",
                             u"++1",  u"+-1",   u"12.3.4", u"\u0661"};
    for (const String& text : others)
        EXPECT_FALSE(cli::NumericReading(text).has_value()) << StringToUtf8(text);
}

TEST(Summary, CountsEachWayAnExchangeEnds) {
    cli::Summary summary(0);
    // The eight numeric replies are 2, 4, 4, 4, 5, 5, 7 and 9. Their sum is 40, so the mean is 5,
    // and the squared deviations add up to 32. "no number" and the empty reply have status Ok, so
    // they raise answered to 10 without raising numeric.
    const Record records[] = {
        Reply(u"2"), Reply(u"4"), {0, 100'000, Status::Timeout, u"", ""}, Reply(u"4"),
        Reply(u"4"), Reply(u"no number"), Reply(u""), {0, 12, Status::Error, u"", "line too long"},
        Reply(u"5"), Reply(u"5"), Reply(u"7"), Reply(u"9"), {0, 100'000, Status::Timeout, u"", ""},
    };
    for (const Record& record : records) summary.Add(record, 0, 1);
    const cli::SummaryResult result = summary.Result();
    EXPECT_EQ(result.count, 13);
    EXPECT_EQ(result.answered, 10);
    EXPECT_EQ(result.misses, 2);
    EXPECT_EQ(result.errors, 1);
    EXPECT_EQ(result.numeric, 8);
    EXPECT_EQ(result.minimum, 2);
    EXPECT_EQ(result.maximum, 9);
    EXPECT_DOUBLE_EQ(result.mean, 5);
    // The sample deviation: the divisor is n - 1, which is 7 for eight readings, not 8.
    EXPECT_DOUBLE_EQ(result.standardDeviation, std::sqrt(32.0 / 7.0));
    EXPECT_EQ(result.overruns, 0);  // no interval, no slot to overrun
}

// Readings far from zero with a small spread: a sum of squares loses the
// spread in rounding, the running mean keeps it.
TEST(Summary, SpreadOfLargeReadingsKeepsItsPrecision) {
    cli::Summary summary(0);
    // The offsets 4, 7, 13 and 16 have mean 10 and squared deviations 36 + 9 + 9 + 36 = 90 per
    // round, so 4000 readings give 90 * 1000 / 3999. The squares of the readings are near 1e18,
    // where neighbouring doubles lie 128 apart, which is more than a whole round's spread.
    for (int round = 0; round < 1000; ++round)
        for (const char16_t* text : {u"1000000004", u"1000000007", u"1000000013", u"1000000016"})
            summary.Add(Reply(text), 0, 1);
    const cli::SummaryResult result = summary.Result();
    EXPECT_NEAR(result.mean, 1000000010.0, 1e-5);
    EXPECT_NEAR(result.standardDeviation, std::sqrt(90.0 * 1000 / 3999), 1e-6);
}

// Nearest rank on the sorted times, the definition that the histogram
// approximates.
std::int64_t NearestRank(std::vector<std::int64_t> times, int percent) {
    std::sort(times.begin(), times.end());
    // Integer arithmetic rounds the rank up: 50% of 4 gives (200 + 99) / 100 = 2, and 99% of 4
    // gives 495 / 100 = 4. Ranks count from 1, hence the - 1 below. The list must not be empty.
    const std::size_t rank = std::max<std::size_t>(1, (percent * times.size() + 99) / 100);
    return times[rank - 1];
}

TEST(Summary, ReplyTimeQuantilesAreExactBelow128UsAndWithinAFractionAbove) {
    // The fixed seed makes the draws repeatable with a given standard library. The cases share one
    // generator, so adding or moving a case changes the times drawn in those after it.
    std::mt19937_64 random(14);
    const struct {
        const char* name;
        std::int64_t low;
        std::int64_t high;
        int n;
        // Scaled by the exact quantile to give the allowed error: 0.004 at 73421 us allows about
        // 294 us, while 0 demands equality.
        double tolerance;  // relative
    } cases[] = {
        {"short, exact", 0, 127, 1001, 0},
        {"loopback", 20, 2'000, 5000, 0.004},
        {"up to the deadline", 100, 100'000, 20'000, 0.004},
        {"one time", 73'421, 73'421, 3, 0.004},
        {"days", 86'400'000'000LL, 1'000'000'000'000LL, 100, 0.004},
    };
    for (const auto& c : cases) {
        cli::ReplyTimes histogram;
        std::vector<std::int64_t> times;
        std::uniform_int_distribution<std::int64_t> pick(c.low, c.high);
        for (int i = 0; i < c.n; ++i) {
            times.push_back(pick(random));
            // The histogram and the list must receive the same times, since the list supplies the
            // exact answer the histogram is held to.
            histogram.Add(times.back());
        }
        for (const int percent : {50, 99}) {
            const double exact = static_cast<double>(NearestRank(times, percent));
            EXPECT_NEAR(static_cast<double>(histogram.Percentile(percent)), exact,
                        exact * c.tolerance)
                << c.name << ", " << percent << "%";
        }
    }
}

TEST(Summary, ReplyTimeQuantilesOfFewAndOfNone) {
    cli::ReplyTimes none;
    EXPECT_EQ(none.Percentile(50), 0);
    cli::ReplyTimes four;
    for (const std::int64_t us : {40, 10, 30, 20}) four.Add(us);
    EXPECT_EQ(four.Percentile(50), 20);  // the lower middle: rank 2 of 4
    EXPECT_EQ(four.Percentile(99), 40);
    // With two times, the median is rank 1 and the 99th percentile is rank 2, so each odd value is
    // seen by itself. The negative time counts as 0. The huge one is checked only against a lower
    // limit, because its bucket need not be exact.
    cli::ReplyTimes odd;
    odd.Add(-5);  // a clock step never makes a bucket out of range
    odd.Add(std::int64_t{1} << 62);
    EXPECT_EQ(odd.Percentile(50), 0);
    EXPECT_GT(odd.Percentile(99), std::int64_t{1} << 40);
}

// Only answered exchanges have a reply time; a miss's time is the deadline.
TEST(Summary, ReplyTimesAreThoseOfTheAnsweredExchanges) {
    cli::Summary summary(0);
    // The times are 50 to 59 us, so the median is rank 5, or 54, and the 99th percentile is rank
    // 10, or 59. If the ten misses were counted too, the median would move to 59 and the 99th
    // percentile to about the deadline.
    for (int i = 0; i < 10; ++i) summary.Add(Reply(u"1", 50 + i), 0, 1);
    for (int i = 0; i < 10; ++i) summary.Add({0, 100'000, Status::Timeout, u"", ""}, 0, 1);
    const cli::SummaryResult result = summary.Result();
    EXPECT_EQ(result.medianUs, 54);
    EXPECT_EQ(result.p99Us, 59);
}

TEST(Summary, ExchangesThatTookLongerThanTheIntervalOverranIt) {
    cli::Summary summary(100'000);
    // Taking exactly the interval is no overrun, so only 100'001 and 142'125 count, and the worst
    // is 142'125 - 100'000 = 42'125 us.
    const std::int64_t durations[] = {50'000, 100'000, 100'001, 142'125, 99'999};
    std::int64_t start = 1'000'000;
    for (const std::int64_t took : durations) {
        // The record keeps its default reply time of 500 us, so an overrun can only come from the
        // start and end passed here.
        summary.Add(Reply(u"1"), start, start + took);
        // The next exchange starts at its slot, or when the one before ends if that ran past the
        // slot.
        start += std::max<std::int64_t>(took, 100'000);
    }
    const cli::SummaryResult result = summary.Result();
    EXPECT_EQ(result.overruns, 2);
    EXPECT_EQ(result.worstOverrunUs, 42'125);
}

TEST(Summary, TextSaysWhatTheRunGave) {
    // The fields are filled by hand to test the wording alone, so they need not follow from any
    // real set of readings.
    cli::SummaryResult full;
    full.count = 20;
    full.answered = 17;
    full.misses = 2;
    full.errors = 1;
    full.numeric = 16;
    full.minimum = 12.3401;
    full.mean = 12.345612345678;
    full.maximum = 12.3512;
    full.standardDeviation = 0.0023123;
    full.decimals = 4;
    full.medianUs = 412;
    full.p99Us = 1250;
    full.intervalUs = 100'000;
    full.overruns = 2;
    full.worstOverrunUs = 42'125;
    // A single reading has no deviation to show, and counts of one take the singular.
    cli::SummaryResult one;
    one.count = 1;
    one.answered = 1;
    one.numeric = 1;
    one.minimum = one.mean = one.maximum = -0.5;
    one.decimals = 1;
    one.medianUs = one.p99Us = 99;
    one.intervalUs = 1500;
    // The interval stays unset here, so the text has no interval line.
    cli::SummaryResult silent;
    silent.count = 3;
    silent.misses = 3;
    cli::SummaryResult stopped;
    stopped.count = stopped.errors = 101;
    stopped.planned = 150;
    stopped.stopped = "Die Verbindung wurde erfolgreich geschlossen.";
    stopped.reconnects = 2;
    stopped.offlineUs = 1'500'000;
    // With no planned count, the stop line leaves out "of N".
    cli::SummaryResult interrupted;
    interrupted.stopped = "interrupted";
    const std::pair<cli::SummaryResult, const char*> cases[] = {
        {full,
         "20 exchanges: 17 answered, 2 misses, 1 error\n"
         "readings: 16 numeric, minimum 12.3401, mean 12.345612, maximum 12.3512, standard "
         "deviation 0.00231\n"
         "reply time: median 0.412 ms, 99th percentile 1.250 ms\n"
         "interval 100 ms: 2 exchanges overran it, by up to 42.125 ms\n"},
        {one,
         "1 exchange: 1 answered, 0 misses, 0 errors\n"
         "readings: 1 numeric, minimum -0.5, mean -0.500, maximum -0.5\n"
         "reply time: median 0.099 ms, 99th percentile 0.099 ms\n"
         "interval 1.5 ms: no exchange overran it\n"},
        {silent,
         "3 exchanges: 0 answered, 3 misses, 0 errors\n"
         "readings: none numeric\n"
         "reply time: no reply\n"},
        {cli::SummaryResult{}, "no exchanges\n"},
        {stopped,
         "stopped after 101 of 150: Die Verbindung wurde erfolgreich geschlossen.\n"
         "101 exchanges: 0 answered, 0 misses, 101 errors\n"
         "readings: none numeric\n"
         "reply time: no reply\n"
         "link: 2 reconnects, 1.500 s without a link\n"},
        {interrupted, "stopped after 0: interrupted\nno exchanges\n"},
    };
    for (const auto& [result, text] : cases) EXPECT_EQ(cli::FormatSummary(result), text);
}

// Readings are shown as the device sends them, in plain decimals: the
// minimum and maximum with the readings' decimals, the mean with two more,
// whatever their size; values that plain decimals cannot hold stay readable.
TEST(Summary, ReadingsAreShownAsPlainDecimals) {
    const struct {
        std::vector<const char16_t*> replies;
        // The mean gets two decimals more than the readings, and the deviation three significant
        // digits: for 150 and -2 it is 107.48, shown as 107. In the 1e308 case the difference of
        // the readings and their squares exceed a double, yet the results must stay finite. 5e-324
        // is the smallest positive double, so half of it rounds to a mean of 0.
        const char* line;
    } cases[] = {
        {{u"0.0004"}, "readings: 1 numeric, minimum 0.0004, mean 0.000400, maximum 0.0004\n"},
        {{u"-3e-04", u"-0.0003"},
         "readings: 2 numeric, minimum -0.0003, mean -0.000300, maximum -0.0003, standard "
         "deviation 0\n"},
        {{u"12.3460", u"12.3470"},
         "readings: 2 numeric, minimum 12.3460, mean 12.346500, maximum 12.3470, standard "
         "deviation 0.000707\n"},
        {{u"1", u"2"},
         "readings: 2 numeric, minimum 1, mean 1.50, maximum 2, standard deviation 0.707\n"},
        {{u"1.5E2", u"-2"},
         "readings: 2 numeric, minimum -2, mean 74.00, maximum 150, standard deviation 107\n"},
        {{u"1e308", u"-1e308"},
         "readings: 2 numeric, minimum -1e+308, mean 0.00, maximum 1e+308, standard deviation "
         "1.41e+308\n"},
        {{u"0", u"5e-324"},
         "readings: 2 numeric, minimum 0, mean 0, maximum 5e-324, standard deviation 4.94e-324\n"},
    };
    for (const auto& c : cases) {
        cli::Summary summary(0);
        for (const char16_t* reply : c.replies) summary.Add(Reply(reply), 0, 1);
        const std::string text = cli::FormatSummary(summary.Result());
        const std::size_t at = text.find("readings:");
        // Without this check, a missing line would make substr throw instead of failing with the
        // text shown.
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.substr(at, text.find('\n', at) + 1 - at), c.line);
    }
    // The exponent shifts the count of digits after the point: "1.5E-3" gives 1 + 3 = 4 and
    // "-.25e+1" gives 2 - 1 = 1, while "1.5E2" would give -1 and is held at 0. Trailing zeros
    // count, as in "12.340".
    const std::pair<const char16_t*, int> decimals[] = {
        {u"12.340", 3}, {u"5", 0}, {u"5.", 0}, {u"1.5E-3", 4}, {u"1.5E2", 0}, {u"-.25e+1", 1},
    };
    for (const auto& [reply, n] : decimals)
        EXPECT_EQ(cli::ReadingDecimals(reply), n) << StringToUtf8(reply);
}

// A run that stops early says so, with the count it was to make; a second
// reason does not replace the first. Reconnects add up their time offline.
TEST(Summary, StopsAndReconnectsAreCounted) {
    using namespace std::chrono;
    // Fixed time points keep the sum exact without waiting: 250 ms and 2 s make 2'250'000 us.
    const steady_clock::time_point t0{seconds(1000)};
    cli::Summary summary(0, 150);
    summary.Add(Reply(u"1"), 0, 1);
    summary.AddReconnect(t0, t0 + milliseconds(250));
    summary.AddReconnect(t0 + seconds(5), t0 + seconds(7));
    summary.Stop("Die Verbindung wurde erfolgreich geschlossen.");
    summary.Stop("interrupted");
    const cli::SummaryResult result = summary.Result();
    EXPECT_EQ(result.planned, 150);
    EXPECT_EQ(result.stopped, "Die Verbindung wurde erfolgreich geschlossen.");
    EXPECT_EQ(result.reconnects, 2);
    EXPECT_EQ(result.offlineUs, 2'250'000);
    EXPECT_EQ(cli::FormatSummary(result).substr(0, 64),
              "stopped after 1 of 150: Die Verbindung wurde erfolgreich geschlo");
}

// Each device of a run is summed apart, by its address, and shown apart
// when there are several.
TEST(Summary, EachDeviceApart) {
    // The planned count of 3 applies to each device, not to the run as a whole.
    cli::Summaries summaries(0, 3);
    const char* order[] = {"10.0.0.2", "10.0.0.1", "10.0.0.2", "10.0.0.2", "10.0.0.1"};
    int n = 0;
    for (const char* address : order) {
        Record record = Reply(Utf8ToString(std::to_string(++n)));
        record.address = address;
        summaries.Add(record, 0, 1);
    }
    // One call marks each device seen so far as stopped, as both headings in the text show.
    summaries.Stop("interrupted");
    const auto results = summaries.Results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].first, "10.0.0.2");
    EXPECT_EQ(results[0].second.count, 3);
    EXPECT_EQ(results[0].second.maximum, 4);
    EXPECT_EQ(results[1].first, "10.0.0.1");
    EXPECT_EQ(results[1].second.count, 2);
    EXPECT_EQ(results[1].second.minimum, 2);
    const std::string text = cli::FormatSummaries(results);
    EXPECT_EQ(text.substr(0, text.find("readings")),
              "10.0.0.2:\n  stopped after 3 of 3: interrupted\n"
              "  3 exchanges: 3 answered, 0 misses, 0 errors\n  ");
    EXPECT_NE(text.find("\n10.0.0.1:\n  stopped after 2 of 3: interrupted\n  2 exchanges: "),
              std::string::npos)
        << text;
    // With one device, the address heading and the indentation are dropped.
    EXPECT_EQ(cli::FormatSummaries({results[1]}), cli::FormatSummary(results[1].second));
}

}  // namespace
