// The progress line on a terminal: its text for given states and times, how
// it is drawn over and cleared, and how often it is redrawn.
#include <gtest/gtest.h>

#include "Progress.h"
#include "Summary.h"

namespace {

using cli::ProgressState;
using cli::Record;
using cli::Status;

TEST(Progress, LineForStateAndTime) {
    const struct {
        ProgressState state;
        std::int64_t nowUs;
        int columns;
        const char* line;
    } cases[] = {
        {{0, 10, 0, 0, "", 5'000'000}, 5'000'000, 80, "0 of 10, 0 misses"},
        {{1, 10, 0, 0, "12.5", 5'000'000}, 6'000'000, 80, "1 of 10, 0 misses, last 12.5, 0:09 left"},
        {{4, 10, 1, 2, "error", 0}, 1'000'000, 80,
         "4 of 10, 1 miss, 2 errors, last error, 0:02 left"},  // 1.5 s rounded up
        {{10, 10, 3, 0, "miss", 0}, 9'000'000, 80, "10 of 10, 3 misses, last miss, 0:00 left"},
        {{1, 100'001, 0, 0, "1", 0}, 1'000'000, 80,
         "1 of 100001, 0 misses, last 1, 27:46:40 left"},
        {{500'000'000, 1'000'000'000, 7, 0, "3", 0}, 43'200'000'000, 80,
         "500000000 of 1000000000, 7 misses, last 3, 12:00:00 left"},
        {{1, 10, 0, 0, "12.5", 0}, 1'000'000, 21, "1 of 10, 0 misses, l"},
        {{1, 10, 0, 0, "Zeilenl\xC3\xA4nge", 0}, 1'000'000, 33,
         "1 of 10, 0 misses, last Zeilenl\xC3\xA4"},
        {{1, 10, 0, 0, "1", 0}, 1'000'000, 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli::ProgressLine(c.state, c.nowUs, c.columns), c.line) << c.line;
}

// Each line covers the last one up to one column short of the width; the
// clearing leaves blanks and the cursor at the line's start.
TEST(Progress, RedrawAndClearCoverTheWholeWidth) {
    EXPECT_EQ(cli::ProgressRedraw("abc", 10), "\rabc      ");
    EXPECT_EQ(cli::ProgressRedraw("Zeilenl\xC3\xA4nge", 14), "\rZeilenl\xC3\xA4nge  ");
    EXPECT_EQ(cli::ProgressRedraw("0123456789", 10), "\r0123456789");
    EXPECT_EQ(cli::ProgressClear(10), "\r         \r");
}

// A device's reply cannot move the cursor or wrap the line: it shows as text
// output shows it, then cut (an escape too).
TEST(Progress, ValueShowsControlCharactersAndIsCut) {
    const std::pair<String, const char*> cases[] = {
        {u"12.5", "12.5"},
        {u"12.5 \x1b[2K\r99.9", "12.5 \\x1B[2K\\x0D99.9"},
        {u"a\\b\x7f", "a\\\\b\\x7F"},
        {u"12.5 \x1b[2K\r99.99", "12.5 \\x1B[2K\\x0D9..."},
        {u"", "(empty)"},
        {u"0123456789abcdefghij", "0123456789abcdefghij"},
        {u"0123456789abcdefghijk", "0123456789abcdefg..."},
        {u"\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4"
         u"\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4",
         "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"
         "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4..."},
    };
    for (const auto& [reply, shown] : cases) EXPECT_EQ(cli::ProgressValue(reply), shown);
}

// Only a run of several exchanges with a total to count towards, and only on
// a terminal; a summary on every terminal, and wherever --summary asks.
TEST(Progress, ShownOnATerminalForARunOfSeveralExchanges) {
    const auto options = [](std::int64_t count, bool linesFromInput, bool summary) {
        cli::Options o;
        o.count = count;
        o.linesFromInput = linesFromInput;
        o.summary = summary;
        return o;
    };
    const struct {
        cli::Options options;
        bool errIsTerminal;
        bool progress;
        bool summary;
    } cases[] = {
        {options(2, false, false), true, true, true},
        {options(2, false, false), false, false, false},
        {options(1, false, false), true, false, true},
        {options(1, true, false), true, false, true},
        {options(1'000'000'000, false, true), false, false, true},
        {options(1, false, true), true, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::ShowsProgress(c.options, c.errIsTerminal), c.progress) << c.options.count;
        EXPECT_EQ(cli::PrintsSummary(c.options, c.errIsTerminal), c.summary) << c.options.count;
    }
}

TEST(Progress, RedrawsAtMostOnceAPeriodAndClearsOnlyWhatItDrew) {
    cli::Progress progress(4, 1'000'000, 60);
    EXPECT_EQ(progress.Clear(), "");
    progress.Add({0, 300, Status::Ok, u"1.5", ""});
    EXPECT_EQ(progress.Update(1'100'000),
              cli::ProgressRedraw("1 of 4, 0 misses, last 1.5, 0:01 left", 60));
    progress.Add({0, 100'000, Status::Timeout, u"", ""});
    EXPECT_EQ(progress.Update(1'100'000 + cli::kProgressPeriodUs - 1), "");
    progress.Add({0, 20, Status::Error, u"", "reset"});
    EXPECT_EQ(progress.Update(1'100'000 + cli::kProgressPeriodUs),
              cli::ProgressRedraw("3 of 4, 1 miss, 1 error, last error, 0:01 left", 60));
    EXPECT_EQ(progress.Clear(), cli::ProgressClear(60));
    // Once taken away (before a record or a message), it is drawn again at once.
    EXPECT_EQ(progress.Clear(), "");
    progress.Add({0, 300, Status::Ok, u"2", ""});
    EXPECT_EQ(progress.Update(1'100'000 + cli::kProgressPeriodUs + 1),
              cli::ProgressRedraw("4 of 4, 1 miss, 1 error, last 2, 0:00 left", 60));
}

}  // namespace
