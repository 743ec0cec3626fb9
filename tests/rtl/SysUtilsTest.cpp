// Trimming and the UTF-8 conversion of the run-time basics.
#include <gtest/gtest.h>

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
