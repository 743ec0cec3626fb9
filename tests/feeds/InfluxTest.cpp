// Records in InfluxDB's line protocol, from given records: what a point
// holds for each status, and a device's text that cannot break the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Arguments.h"
#include "Report.h"

namespace {

using cli::Format;
using cli::Record;
using cli::Status;

Record Make(Status status, std::int64_t tookUs, const char16_t* reply,
            const char* address = "127.0.0.1") {
    Record record;
    cli::SetSentAt(record, 1798249339123456789);
    record.tookUs = tookUs;
    record.status = status;
    record.reply = reply;
    record.address = address;
    return record;
}

TEST(Influx, APointForEachStatus) {
    Record error = Make(Status::Error, 3000, u"");
    error.error = "Max. Zeilenl\xC3\xA4nge \"16384\" \\ \xC3\xBC" "berschritten.";
    error.code = "overlong";
    const std::pair<Record, const char*> cases[] = {
        {Make(Status::Ok, 1234, u"12.3456"),
         "sorvin,address=127.0.0.1,status=ok value=12.3456,reply=\"12.3456\",duration_ms=1.234 "
         "1798249339123456789\n"},
        {Make(Status::Ok, 1234, u"-4e-4"),
         "sorvin,address=127.0.0.1,status=ok value=-0.0004,reply=\"-4e-4\",duration_ms=1.234 "
         "1798249339123456789\n"},
        // A reply that is no number has no value, only its text.
        {Make(Status::Ok, 900, u"say \"hi\" C:\\"),
         "sorvin,address=127.0.0.1,status=ok reply=\"say \\\"hi\\\" C:\\\\\",duration_ms=0.900 "
         "1798249339123456789\n"},
        {Make(Status::Timeout, 100250, u""),
         "sorvin,address=127.0.0.1,status=timeout reply=\"\",duration_ms=100.250 "
         "1798249339123456789\n"},
        {error,
         "sorvin,address=127.0.0.1,status=error reply=\"\",duration_ms=3.000,error=\"Max. "
         "Zeilenl\xC3\xA4nge \\\"16384\\\" \\\\ \xC3\xBC" "berschritten.\",error_code=\"overlong\" "
         "1798249339123456789\n"},
        {Make(Status::Reconnected, 1500000, u""),
         "sorvin,address=127.0.0.1,status=reconnected reply=\"\",duration_ms=1500.000 "
         "1798249339123456789\n"},
    };
    EXPECT_EQ(cli::Header(Format::Influx), "");
    for (const auto& [record, line] : cases)
        EXPECT_EQ(cli::FormatRecord(Format::Influx, record), line) << line;
}

// The address is what was typed: the tag keeps it one tag of one line.
TEST(Influx, TheAddressTagIsEscaped) {
    const std::pair<const char*, const char*> cases[] = {
        {"sensor-2.lab", "sensor-2.lab"},
        {"a b,c=d", "a\\ b\\,c\\=d"},
        {"x\\y", "x\\y"},        // a backslash before another character is itself
        {"tail\\", "tail\\x5C"},  // but at the end it would escape the separator
        {"a\nb\rc\x7F", "a\\x0Ab\\x0Dc\\x7F"},
        {"r\xC3\xA4um", "r\xC3\xA4um"},
    };
    for (const auto& [address, tag] : cases) {
        const std::string line = cli::FormatRecord(Format::Influx, Make(Status::Ok, 1, u"1", address));
        EXPECT_EQ(line.substr(0, line.find(",status=")), std::string("sorvin,address=") + tag)
            << address;
        EXPECT_EQ(line.find('\n'), line.size() - 1) << address;
    }
}

// The record's two times are one reading: the ms of CSV and JSON are the
// ns of the line protocol cut down, also before 1970.
TEST(Influx, TheTimesAreOneReading) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {1798249339123999999, 1798249339123},
        {1000000, 1},
        {999999, 0},
        {-1, -1},
    };
    for (const auto& [ns, ms] : cases) {
        Record record;
        cli::SetSentAt(record, ns);
        EXPECT_EQ(record.sentUnixNs, ns);
        EXPECT_EQ(record.sentUnixMs, ms) << ns;
    }
}

// The value field is the reply's: hex bytes in its place would read as a
// number ("3132" for "12").
TEST(Influx, HexBytesDoNotGoWithIt) {
    const cli::Parsed parsed = cli::ParseArguments(
        {u"measure", u"127.0.0.1", u"--format", u"influx", u"--reply-bytes", u"hex"});
    EXPECT_EQ(parsed.kind, cli::Parsed::Kind::Usage);
    EXPECT_NE(parsed.problem.find("--reply-bytes hex"), std::string::npos) << parsed.problem;
    EXPECT_EQ(cli::ParseArguments({u"measure", u"127.0.0.1", u"--format=influx"}).kind,
              cli::Parsed::Kind::Run);
}

}  // namespace
