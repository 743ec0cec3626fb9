// The chart's series in bounded memory, and its text escaped whatever a
// device sent. Its drawing is checked by parsing the file and by a browser
// (tests/plot).
#include <gtest/gtest.h>

#include <algorithm>

#include "Plot.h"

namespace {

using cli::PlotBuilder;
using cli::PlotColumn;
using cli::Record;
using cli::Status;

constexpr std::int64_t kStartMs = 1'798'249'339'123;

Record Reading(std::int64_t atMs, const String& reply) {
    return Record{atMs, 400, Status::Ok, reply, ""};
}

std::int64_t Sum(const std::vector<PlotColumn>& columns, std::int64_t PlotColumn::*field) {
    std::int64_t sum = 0;
    for (const PlotColumn& column : columns) sum += column.*field;
    return sum;
}

TEST(Plot, ShortRunKeepsEachRecordInAColumnOfItsOwn) {
    PlotBuilder plot;
    plot.Add(Reading(kStartMs, u"1.5"));
    plot.Add(Record{kStartMs + 100, 100'000, Status::Timeout, u"", ""});
    plot.Add(Reading(kStartMs + 200, u"-2"));
    plot.Add(Record{kStartMs + 300, 50, Status::Error, u"", "line too long"});
    plot.Add(Reading(kStartMs + 400, u"not a number"));
    const std::vector<PlotColumn>& columns = plot.Columns();
    EXPECT_EQ(plot.ColumnMs(), 1);
    ASSERT_EQ(columns.size(), 401u);
    EXPECT_TRUE(columns[0].hasReading);
    EXPECT_EQ(columns[0].maximum, 1.5);
    EXPECT_EQ(columns[100].misses, 1);
    EXPECT_EQ(columns[100].firstMissMs, kStartMs + 100);
    EXPECT_EQ(columns[200].minimum, -2);
    EXPECT_EQ(columns[300].errors, 1);
    EXPECT_EQ(columns[300].firstError, "line too long");
    EXPECT_FALSE(columns[400].hasReading);
}

// A day at a reading a millisecond (86.4 million records would take too
// long here; a million show the same merging, ten times over).
TEST(Plot, LongRunIsBoundedAndKeepsItsExtremesAndCounts) {
    PlotBuilder plot;
    constexpr std::int64_t kRecords = 1'000'000;
    constexpr std::int64_t kSpikeAt = 5'002;  // early: in columns merged seven times
    constexpr std::int64_t kDipAt = 123'457;  // merged three times
    std::int64_t misses = 0;
    std::int64_t errors = 0;
    for (std::int64_t i = 0; i < kRecords; ++i) {
        const std::int64_t atMs = kStartMs + i;
        if (i % 7 == 3) {
            plot.Add(Record{atMs, 100'000, Status::Timeout, u"", ""});
            ++misses;
        } else if (i % 1000 == 5) {
            plot.Add(Record{atMs, 10, Status::Error, u"", "no line end"});
            ++errors;
        } else {
            const char16_t* reply = i == kSpikeAt ? u"99.5" : i == kDipAt ? u"-40" : u"12.25";
            plot.Add(Reading(atMs, reply));
        }
    }
    const std::vector<PlotColumn>& columns = plot.Columns();
    EXPECT_LE(columns.size(), cli::kPlotColumns);
    EXPECT_GT(columns.size(), cli::kPlotColumns / 2);
    EXPECT_EQ(plot.ColumnMs(), 1024);
    EXPECT_EQ(Sum(columns, &PlotColumn::misses), misses);
    EXPECT_EQ(Sum(columns, &PlotColumn::errors), errors);
    const auto spike = std::max_element(columns.begin(), columns.end(),
                                        [](auto& a, auto& b) { return a.maximum < b.maximum; });
    EXPECT_EQ(spike->maximum, 99.5);
    EXPECT_EQ(spike->maximumAtMs, kStartMs + kSpikeAt);
    EXPECT_EQ(spike->minimum, 12.25);
    const auto dip = std::min_element(columns.begin(), columns.end(),
                                      [](auto& a, auto& b) { return a.minimum < b.minimum; });
    EXPECT_EQ(dip->minimumAtMs, kStartMs + kDipAt);
    EXPECT_EQ(columns.front().firstMissMs, kStartMs + 3);
    EXPECT_EQ(columns.front().firstErrorMs, kStartMs + 5);
    const std::string svg = plot.Svg("sorvin-cli measure 127.0.0.1", "1000000 exchanges\n");
    EXPECT_LT(svg.size(), 250'000u);
}

// A clock set back, or forward by a long way, moves no record out of range.
TEST(Plot, ClockStepsStayInRange) {
    PlotBuilder plot;
    plot.Add(Reading(kStartMs, u"1"));
    plot.Add(Reading(kStartMs - 60'000, u"2"));
    EXPECT_EQ(plot.Columns().size(), 1u);
    EXPECT_EQ(plot.Columns()[0].maximum, 2);
    EXPECT_EQ(plot.Columns()[0].maximumAtMs, kStartMs);
    plot.Add(Reading(kStartMs + 400LL * 24 * 3600 * 1000, u"3"));
    EXPECT_LE(plot.Columns().size(), cli::kPlotColumns);
    EXPECT_EQ(plot.Columns().back().maximum, 3);
}

TEST(Plot, TextIsEscapedAndAlwaysWellFormedUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"<b> & \"q\" 'a'", "&lt;b&gt; &amp; &quot;q&quot; &apos;a&apos;"},
        {"12.5 \x1b[2K\r99.9\x7f", "12.5 \xEF\xBF\xBD[2K\xEF\xBF\xBD"
                                   "99.9\xEF\xBF\xBD"},
        {"Zeilenl\xC3\xA4nge \xE2\x82\xAC \xF0\x9D\x84\x9E", "Zeilenl\xC3\xA4nge \xE2\x82\xAC \xF0\x9D\x84\x9E"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},           // an overlong "/"
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},           // cut short
        {"\xEF\xBF\xBF", "\xEF\xBF\xBD"},                   // U+FFFF
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(cli::XmlText(text), escaped) << text;
}

TEST(Plot, DocumentCarriesNoRawTextFromTheDevice) {
    PlotBuilder plot;
    plot.Add(Reading(kStartMs, u"1"));
    plot.Add(Record{kStartMs + 5, 10, Status::Error, u"", "bad </title><script>x</script>\x1b"});
    const std::string svg = plot.Svg("sorvin-cli \x01<send>", "a & b\n");
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    EXPECT_NE(svg.find("&lt;/title&gt;&lt;script&gt;"), std::string::npos);
    EXPECT_NE(svg.find("sorvin-cli \xEF\xBF\xBD&lt;send&gt;"), std::string::npos);
    EXPECT_NE(svg.find(">a &amp; b</text>"), std::string::npos);
    EXPECT_TRUE(std::none_of(svg.begin(), svg.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 && c != '\n';
    }));
}

}  // namespace
