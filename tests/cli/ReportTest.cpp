// sorvin-cli's output for each exchange, from given clock readings.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Report.h"
#include "Text.h"

namespace {

using cli::Format;
using cli::Record;

// Milliseconds since 1970 go in, UTC text comes out. The cases sit where date arithmetic tends to
// slip: a 29 February in a year divisible by 400, a time before 1970, and a year of five digits.
// For -1 the division must round down, not towards zero: second -1 with 999 ms left over gives
// 23:59:59.999 of the day before.
TEST(Report, TimestampsAreUtcWithMilliseconds) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {951782400999, "2000-02-29T00:00:00.999Z"},
        {1798249339123, "2026-12-26T01:42:19.123Z"},
        {4102444799001, "2099-12-31T23:59:59.001Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {253402300800000, "10000-01-01T00:00:00.000Z"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(cli::FormatTimestamp(ms), text) << ms;
}

// The value is in microseconds, so 1250 gives 1.250. For -5 the whole part is 0 and carries no
// sign, so the minus has to be written separately. INT64_MIN has no positive counterpart in 64
// bits, so negating it first would overflow.
TEST(Report, MillisecondsHaveThreeDecimals) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0.000"},
        {5, "0.005"},
        {-5, "-0.005"},
        {1250, "1.250"},
        {123456789, "123456.789"},
        {INT64_MIN, "-9223372036854775.808"},
    };
    for (const auto& [us, text] : cases) EXPECT_EQ(cli::Milliseconds(us), text) << us;
}

// A reply, an empty reply line, no reply in time, and an error: the text
// format shows the value alone, csv and json say how the exchange ended,
// which failure it was, and which device.
TEST(Report, EachFormatWithEachStatus) {
    using cli::Status;
    // The values stand in the order time in ms, duration in µs, status, reply, error, address,
    // error code. The CSV columns put the code before the address, so the two orders must not be
    // mixed up. Here 1234 µs becomes 1.234 in both csv and json.
    const Record answered{951782400999, 1234, Status::Ok, u"12.3456", "", "10.0.0.7"};
    const Record empty{951782401000, 900, Status::Ok, u"", "", "10.0.0.7"};
    const Record timeout{951782401100, 100250, Status::Timeout, u"", "", "10.0.0.7"};
    // The message holds quotes and a comma and the address a comma, so CSV has to quote both
    // fields and double the inner quotes. The literal is split after \xBC because the b and e that
    // follow would otherwise be read as more hex digits.
    const Record error{951782401200, 3000, Status::Error, u"",
                       "Max. Zeilenl\xC3\xA4nge \"16384\", \xC3\xBC" "berschritten.", "dev, 2",
                       "overlong"};
    const struct {
        Format format;
        const char* header;
        // The lines must stay in the order of the records array below, since they are paired by
        // index alone.
        std::vector<const char*> lines;  // answered, empty, timeout, error
    } cases[] = {
        {Format::Text, "", {"12.3456\n", "\n", "\n", "\n"}},
        {Format::Csv,
         "timestamp,duration_ms,status,reply,error,error_code,address\n",
         {"2000-02-29T00:00:00.999Z,1.234,ok,12.3456,,,10.0.0.7\n",
          "2000-02-29T00:00:01.000Z,0.900,ok,,,,10.0.0.7\n",
          "2000-02-29T00:00:01.100Z,100.250,timeout,,,,10.0.0.7\n",
          "2000-02-29T00:00:01.200Z,3.000,error,,\"Max. Zeilenl\xC3\xA4nge \"\"16384\"\", "
          "\xC3\xBC" "berschritten.\",overlong,\"dev, 2\"\n"}},
        {Format::Json,
         "",
         {"{\"timestamp\":\"2000-02-29T00:00:00.999Z\",\"duration_ms\":1.234,\"status\":\"ok\","
          "\"reply\":\"12.3456\",\"address\":\"10.0.0.7\"}\n",
          "{\"timestamp\":\"2000-02-29T00:00:01.000Z\",\"duration_ms\":0.900,\"status\":\"ok\","
          "\"reply\":\"\",\"address\":\"10.0.0.7\"}\n",
          "{\"timestamp\":\"2000-02-29T00:00:01.100Z\",\"duration_ms\":100.250,\"status\":"
          "\"timeout\",\"reply\":\"\",\"address\":\"10.0.0.7\"}\n",
          "{\"timestamp\":\"2000-02-29T00:00:01.200Z\",\"duration_ms\":3.000,\"status\":\"error\","
          "\"reply\":\"\",\"error\":\"Max. Zeilenl\xC3\xA4nge \\\"16384\\\", \xC3\xBC"
          "berschritten.\",\"error_code\":\"overlong\",\"address\":\"dev, 2\"}\n"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::Header(c.format), c.header);
        const Record* records[] = {&answered, &empty, &timeout, &error};
        // The bound is fixed and the index unchecked: a case with fewer than four lines would read
        // past the end of its vector.
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(cli::FormatRecord(c.format, *records[i]), c.lines[i]) << i;
    }
}

// Replies are the device's text: whatever it holds must not break a row, nor
// reach a terminal as anything but characters to see. A CSV field with a
// control character or DEL is quoted, and NUL, which readers take as an end,
// is written as \x00.
TEST(Report, RepliesAreEscapedWhereTheFormatNeedsIt) {
    const struct {
        String reply;
        // Text output doubles a backslash, so a \x0D on the screen can be told from a reply that
        // held those four characters itself.
        const char* text;
        // The whole CSV field, with its surrounding quotes where it needs them. A backslash alone
        // does not call for quotes: a\b stays as it is.
        const char* csv;
        // The JSON value including its quotes. For the NUL case the reply is built with an
        // explicit length of 3, as a plain literal would end at the NUL, and is split so that the
        // 2 does not become part of the octal escape.
        const char* json;
    } cases[] = {
        {u"1,5 mV", "1,5 mV", "\"1,5 mV\"", "\"1,5 mV\""},
        {u"say \"hi\"", "say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \\\"hi\\\"\""},
        {u"a\\b", "a\\\\b", "a\\b", "\"a\\\\b\""},
        {u"0\r1", "0\\x0D1", "\"0\r1\"", "\"0\\u000d1\""},
        {u"12.5 \x1B[2K\r99.9", "12.5 \\x1B[2K\\x0D99.9", "\"12.5 \x1B[2K\r99.9\"",
         "\"12.5 \\u001b[2K\\u000d99.9\""},
        {u"a\x7F\x07\tb", "a\\x7F\\x07\\x09b", "\"a\x7F\x07\tb\"", "\"a\\u007f\\u0007\\u0009b\""},
        {u"1\x7F", "1\\x7F", "\"1\x7F\"", "\"1\\u007f\""},
        {String(u"1\0" u"2", 3), "1\\x002", "\"1\\x002\"", "\"1\\u00002\""},
        {u"\uFFFD0 \u00E4",
         "\xEF\xBF\xBD" "0 \xC3\xA4",
         "\xEF\xBF\xBD" "0 \xC3\xA4",
         "\"\xEF\xBF\xBD" "0 \xC3\xA4\""},
    };
    for (const auto& c : cases) {
        // Address and error code are left out here and come out empty: the CSV row ends in three
        // commas, while JSON leaves out both error fields for an ok status but keeps the address.
        const Record record{0, 0, cli::Status::Ok, c.reply, ""};
        EXPECT_EQ(cli::FormatRecord(Format::Text, record), std::string(c.text) + "\n");
        EXPECT_EQ(cli::FormatRecord(Format::Csv, record),
                  std::string("1970-01-01T00:00:00.000Z,0.000,ok,") + c.csv + ",,,\n");
        EXPECT_EQ(cli::FormatRecord(Format::Json, record),
                  std::string("{\"timestamp\":\"1970-01-01T00:00:00.000Z\",\"duration_ms\":0.000,"
                              "\"status\":\"ok\",\"reply\":") +
                      c.json + ",\"address\":\"\"}\n");
    }
}

// With --reply-bytes hex the reply field holds the line's bytes exactly,
// those that the text cannot carry too.
TEST(Report, ReplyBytesAsHex) {
    Record record{0, 0, cli::Status::Ok, u"\uFFFD1.5", ""};
    // The length of 7 keeps the NUL and what follows it: B0 31 2E 35 20 00 7F. In the reply's text
    // the first byte is already U+FFFD, so the hex can only come from bytes, not from the text.
    record.bytes = std::string("\xB0" "1.5 \0\x7F", 7);
    const Record shown = cli::WithReplyBytes(record);
    EXPECT_EQ(shown.reply, u"b0312e3520007f");
    EXPECT_EQ(cli::FormatRecord(Format::Csv, shown),
              "1970-01-01T00:00:00.000Z,0.000,ok,b0312e3520007f,,,\n");
    // No bytes give no digits, and each byte gives two lowercase ones: 01 keeps its leading zero,
    // and FF must not be widened as a negative char.
    EXPECT_EQ(cli::Hex(""), "");
    EXPECT_EQ(cli::Hex("\xFF\x01"), "ff01");
}

// A line break inside a message becomes one space, with CR LF counting as one break, and a break
// at the end leaves nothing behind: first\r\nsecond\nthird\r gives two spaces in all.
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
