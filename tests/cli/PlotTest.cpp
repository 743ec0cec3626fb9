// The chart's series in bounded memory, its scale for any readings, a panel
// for each device, its heading for a run that stopped early, its text
// escaped whatever a device sent, and its file replaced only whole. Its
// drawing is checked by parsing the file and by a browser (tests/plot).
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "Plot.h"
#include "Streams.h"
#include "Summary.h"

#if !defined(_WIN32)
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#endif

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

// Readings at the ends of the double's range still get a scale that draws:
// no coordinate is "nan" or "inf", and each point lies in the plot area.
TEST(Plot, ExtremeReadingsGetAScaleThatDraws) {
    const std::vector<std::vector<const char16_t*>> cases = {
        {u"1e308", u"-1e308"},
        {u"0", u"5e-324"},
        {u"1.7976931348623157e308", u"1.7976931348623157e308"},
        {u"-1.7976931348623157e308", u"1e308", u"0"},
        {u"5e-324", u"5e-324"},
    };
    for (const auto& replies : cases) {
        PlotBuilder plot;
        std::int64_t at = kStartMs;
        for (const char16_t* reply : replies) plot.Add(Reading(at += 1000, reply));
        const std::string svg = plot.Svg("t", "");
        const std::string shown = StringToUtf8(replies.front());
        EXPECT_EQ(svg.find("nan"), std::string::npos) << shown;
        EXPECT_EQ(svg.find("inf"), std::string::npos) << shown;
        static const std::regex circle(R"re(<circle class="reading" cx="([^"]+)" cy="([^"]+)")re");
        int dots = 0;
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), circle);
             it != std::sregex_iterator(); ++it, ++dots) {
            const double y = std::stod((*it)[2].str());
            EXPECT_GT(y, 56) << shown;
            EXPECT_LT(y, 436) << shown;
        }
        EXPECT_GE(dots, 1) << shown;
        static const std::regex tick(R"re(class="y-tick"[^>]*>([^<]*)<)re");
        int ticks = 0;
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tick);
             it != std::sregex_iterator(); ++it, ++ticks)
            EXPECT_LT((*it)[1].str().size(), 24u) << (*it)[1].str();
        EXPECT_GE(ticks, 2) << shown;
    }
}

// A run that stopped early says so under the title, and the first errors'
// messages are listed under the caption.
TEST(Plot, HeadingSaysTheRunStoppedEarly) {
    cli::Chart chart;
    cli::Summaries summaries(0, 150);
    for (int i = 0; i < 7; ++i) {
        Record record = i < 6 ? Reading(kStartMs + i * 100, u"1.5")
                              : Record{kStartMs + i * 100, 10, Status::Error, u"", "reset"};
        record.address = "127.0.0.1";
        chart.Add(record);
        summaries.Add(record, 0, 1);
    }
    summaries.Stop("Socket-Fehler # 10054");
    const std::string svg = chart.Svg("sorvin-cli measure 127.0.0.1", summaries.Results());
    EXPECT_NE(svg.find("class=\"stopped\""), std::string::npos);
    EXPECT_NE(svg.find(">stopped after 7 of 150: Socket-Fehler # 10054</text>"), std::string::npos);
    EXPECT_NE(svg.find(">the error:</text>"), std::string::npos);
    EXPECT_NE(svg.find(">2026-12-26T01:42:19.723Z: reset</text>"), std::string::npos);
}

// Several devices: each has its series and a panel of its own, on one time
// axis, with its address, its stop and its summary.
TEST(Plot, EachDeviceHasAPanel) {
    cli::Chart chart;
    cli::Summaries summaries(0, 3);
    const std::pair<const char*, const char16_t*> records[] = {
        {"127.0.0.32", u"1"}, {"127.0.0.31", u"500"}, {"127.0.0.32", u"2"}, {"127.0.0.31", u"600"},
    };
    std::int64_t at = kStartMs;
    for (const auto& [address, reply] : records) {
        Record record = Reading(at += 500, reply);
        record.address = address;
        chart.Add(record);
        summaries.Add(record, 0, 1);
    }
    summaries.Of("127.0.0.31").Stop("interrupted");
    ASSERT_EQ(chart.Devices().size(), 2u);
    EXPECT_EQ(chart.Devices()[0].first, "127.0.0.32");
    EXPECT_EQ(chart.Devices()[0].second.Columns().front().maximum, 1);
    EXPECT_EQ(chart.Devices()[1].second.FirstMs(), kStartMs + 1000);
    const std::string svg = chart.Svg("sorvin-cli measure 127.0.0.32 127.0.0.31", summaries.Results());
    EXPECT_NE(svg.find("id=\"x-axis\""), std::string::npos);
    EXPECT_NE(svg.find("id=\"x-axis-2\""), std::string::npos);
    EXPECT_EQ(svg.find("id=\"x-axis-3\""), std::string::npos);
    EXPECT_NE(svg.find(">127.0.0.32</text>"), std::string::npos);
    EXPECT_NE(svg.find(">127.0.0.31: stopped after 2 of 3: interrupted</text>"), std::string::npos);
    EXPECT_LT(svg.find(">127.0.0.32</text>"), svg.find(">127.0.0.31: stopped"));
    // Both panels share the time axis: the second device's first reading
    // lies right of the first device's.
    static const std::regex circle(R"re(<circle class="reading" cx="([^"]+)")re");
    std::vector<double> xs;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), circle);
         it != std::sregex_iterator(); ++it)
        xs.push_back(std::stod((*it)[1].str()));
    ASSERT_EQ(xs.size(), 4u);
    EXPECT_LT(xs[0], xs[2]);  // 127.0.0.32 at 500 ms, 127.0.0.31 at 1000 ms
    EXPECT_LT(xs[2], xs[1]);
}

#if !defined(_WIN32)
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A chart that cannot be written whole (here the file-size limit stands in
// for a full disk) leaves the earlier chart as it was, and no file beside it.
TEST(PlotFile, AFailedWriteKeepsTheEarlierChart) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("plot-file-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path chart = folder / "run.svg";
    std::ofstream(chart, std::ios::binary) << "<svg>the earlier chart</svg>\n";
    const std::unique_ptr<cli::Streams> streams = cli::StandardStreams();

    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto xfsz = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string problem = streams->WriteWholeFile(chart.string(), std::string(100'000, 'x'));
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, xfsz);

    EXPECT_NE(problem, "");
    const std::string kept = ReadAll(chart);
    EXPECT_TRUE(kept == "<svg>the earlier chart</svg>\n") << kept.size() << " bytes";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
    // A write that succeeds replaces the chart whole.
    EXPECT_EQ(streams->WriteWholeFile(chart.string(), "<svg>new</svg>\n"), "");
    EXPECT_EQ(ReadAll(chart), "<svg>new</svg>\n");
    EXPECT_EQ(std::filesystem::status(chart).permissions() & std::filesystem::perms::others_write,
              std::filesystem::perms::none);
    std::filesystem::remove_all(folder);
}
#endif

}  // namespace
