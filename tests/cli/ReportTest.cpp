// sorvin's output for each exchange, from given clock readings.
#include <gtest/gtest.h>

#include "Report.h"

namespace {

using cli::Format;
using cli::Record;

TEST(Report, TimestampsAreUtcWithMilliseconds) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {951782400999, "2000-02-29T00:00:00.999Z"},
        {1798249339123, "2026-12-26T01:42:19.123Z"},
        {4102444799001, "2099-12-31T23:59:59.001Z"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(cli::FormatTimestamp(ms), text) << ms;
}

TEST(Report, EachFormatWithAnAnswerAndAMiss) {
    const Record answered{951782400999, 1234, u"12.3456"};
    const Record miss{951782401100, 100250, u""};
    const struct {
        Format format;
        const char* header;
        const char* answeredLine;
        const char* missLine;
    } cases[] = {
        {Format::Text, "", "12.3456\n", "\n"},
        {Format::Csv, "timestamp,duration_ms,reply\n", "2000-02-29T00:00:00.999Z,1.234,12.3456\n",
         "2000-02-29T00:00:01.100Z,100.250,\n"},
        {Format::Json, "",
         "{\"timestamp\":\"2000-02-29T00:00:00.999Z\",\"duration_ms\":1.234,\"reply\":\"12.3456\"}"
         "\n",
         "{\"timestamp\":\"2000-02-29T00:00:01.100Z\",\"duration_ms\":100.250,\"reply\":\"\"}\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::Header(c.format), c.header);
        EXPECT_EQ(cli::FormatRecord(c.format, answered), c.answeredLine);
        EXPECT_EQ(cli::FormatRecord(c.format, miss), c.missLine);
    }
}

// Replies are the device's text: whatever it holds must not break a row.
TEST(Report, RepliesAreQuotedWhereTheFormatNeedsIt) {
    const struct {
        String reply;
        const char* csv;
        const char* json;
    } cases[] = {
        {u"1,5 mV", "\"1,5 mV\"", "\"1,5 mV\""},
        {u"say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \\\"hi\\\"\""},
        {u"a\\b", "a\\b", "\"a\\\\b\""},
        {u"0\r1", "\"0\r1\"", "\"0\\u000d1\""},
        {u"\uFFFD0",
         "\xEF\xBF\xBD"
         "0",
         "\"\xEF\xBF\xBD"
         "0\""},
    };
    for (const auto& c : cases) {
        const Record record{0, 0, c.reply};
        EXPECT_EQ(cli::FormatRecord(Format::Csv, record),
                  std::string("1970-01-01T00:00:00.000Z,0.000,") + c.csv + "\n");
        EXPECT_EQ(cli::FormatRecord(Format::Json, record),
                  std::string("{\"timestamp\":\"1970-01-01T00:00:00.000Z\",\"duration_ms\":0.000,"
                              "\"reply\":") +
                      c.json + "}\n");
    }
}

TEST(Report, MessagesBecomeOneLine) {
    const std::pair<String, std::string> cases[] = {
        {u"Socket-Fehler # 10054Die Verbindung wurde von Peer zurückgesetzt.\r\n",
         "Socket-Fehler # 10054Die Verbindung wurde von Peer zur\xC3\xBC"
         "ckgesetzt."},
        {u">connection failed<", ">connection failed<"},
        {u"first\r\nsecond\nthird\r", "first second third"},
    };
    for (const auto& [message, line] : cases) EXPECT_EQ(cli::OneLine(message), line);
}

}  // namespace
