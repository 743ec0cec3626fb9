// Trimming and the UTF-8 conversion of the run-time basics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "SysUtils.h"

namespace {

struct TrimCase {
    String in;
    String out;
};

TEST(Trim, RemovesEverythingUpToU0020FromBothEndsOnly) {
    const TrimCase cases[] = {
        {u"", u""},
        {u"0", u"0"},
        {u"  0\t", u"0"},
        {u"\r\n", u""},
        {String(u"\0\0x\0", 4), u"x"},
        {u"\x01\x1F 1 2 \x20", u"1 2"},
        {String(u"a\tb\0c", 5), String(u"a\tb\0c", 5)},
        {u"\uFFFD0\uFFFD", u"\uFFFD0\uFFFD"},    // above U+0020: kept at the ends
        {u"\u00A0x\u00A0", u"\u00A0x\u00A0"},    // no-break space is not trimmed
        {u"\x7F", u"\x7F"},
    };
    for (const auto& c : cases) EXPECT_EQ(Trim(c.in), c.out) << StringToUtf8(c.in);
}

TEST(Utf8, SourceTextIsReadAsUtf8) {
    const String text = u"Zeilenlänge";
    ASSERT_EQ(text.size(), 11u);
    EXPECT_EQ(text[7], 0x00E4);
}

TEST(Utf8, TextsRoundTrip) {
    const String texts[] = {
        u"Max. Zeilenlänge überschritten.",
        u"Die Verbindung wurde von Peer zurückgesetzt.",
        u"Sorvin - Example (Brenmoor)",
        u"Error : Send-commend -> result <> 0",
        u"\uFFFD",
        u"\U0001F600 x",
        String(u"a\0b", 3),
    };
    for (const auto& t : texts) EXPECT_EQ(Utf8ToString(StringToUtf8(t)), t);
    EXPECT_EQ(StringToUtf8(u"ä\u20AC\U0001F600"), "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Utf8, MalformedInputBecomesReplacementCharacters) {
    EXPECT_EQ(Utf8ToString("\xC4"), u"\uFFFD");
    EXPECT_EQ(Utf8ToString("a\xC3"), u"a\uFFFD");
    EXPECT_EQ(Utf8ToString("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
    EXPECT_EQ(Utf8ToString("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // a surrogate
    EXPECT_EQ(StringToUtf8(String(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace

namespace {

// The wait to ask for, given the deadline and the time now in microseconds:
// the time left rounded up, so that a wait never ends before its deadline.
// The cases at 1,000,900 us show the fault of counting in truncated
// milliseconds: 99.4 ms after the start, whole milliseconds read 1000 and
// 1100, and a 100 ms deadline would count as passed with 0.6 ms left.
TEST(Deadline, WaitIsTheTimeLeftRoundedUp) {
    const struct {
        std::int64_t deadline, now;
        int ms;
    } cases[] = {
        {1'100'900, 1'000'900, 100},
        {1'100'900, 1'100'300, 1},
        {1'100'900, 1'100'899, 1},
        {1'100'900, 1'100'900, 0},
        {1'100'900, 1'100'901, 0},
        {1'100'900, 1'099'900, 1},
        {1'100'900, 1'099'899, 2},
        {0, -5'000'000'000'000, 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MillisecondsUntil(c.deadline, c.now), c.ms) << c.deadline << " at " << c.now;
}

// Deadlines are kept to well under a millisecond: the clock moves in steps
// finer than one.
TEST(Deadline, ClockStepsAreFinerThanAMillisecond) {
    std::int64_t finest = 1'000'000;
    for (int i = 0; i < 20; ++i) {
        const std::int64_t before = MonotonicMicroseconds();
        std::int64_t after = before;
        for (int spin = 0; after == before && spin < 100'000'000; ++spin)
            after = MonotonicMicroseconds();
        ASSERT_GT(after, before);
        finest = std::min(finest, after - before);
    }
    EXPECT_LT(finest, 500);
}

}  // namespace
