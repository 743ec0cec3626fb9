// The command line of sorvin-cli, read without any I/O: what each command line
// runs, and the message for each that is wrong usage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Arguments.h"

namespace {

using cli::Command;
using cli::Format;
using cli::Parsed;

// The words come as plain pointers without a length, so a literal ends at its first NUL; a word
// that holds one has to be built outside this helper, as withNul is below.
std::vector<String> Words(std::initializer_list<const char16_t*> words) {
    return {words.begin(), words.end()};
}

// The brackets keep empty words and outer blanks visible in a failure message: the words measure
// and " b " are shown as [measure][ b ].
std::string Shown(const std::vector<String>& words) {
    std::string shown;
    for (const String& w : words) shown.append("[").append(StringToUtf8(w)).append("]");
    return shown;
}

// Options may stand before the command, between the words or after them, and take their value as
// the next word or after "="; the rows mix these forms. They also hold the accepted ends of the
// ranges: ports 1 and 65535, connect timeouts 1 and 3600000, and a count of 1000000000.
TEST(Arguments, CommandLinesThatRun) {
    // The rows fill this struct by position, so a new field belongs at the end with a default, or
    // every row has to change.
    const struct {
        std::vector<String> words;
        Command command;
        String address;
        String text;
        std::int64_t count;
        int intervalMs;
        Format format;
        // From here on the defaults are what the parser must give when the option is absent. A row
        // that sets a later field spells out the ones before it: the "send h -" row writes 55000,
        // 5000 only to reach linesFromInput.
        std::uint16_t port = 55000;
        int connectTimeoutMs = 5000;
        bool linesFromInput = false;
        bool summary = false;
        String plotPath = u"";
    } cases[] = {
        {Words({u"measure", u"127.0.0.1"}), Command::Measure, u"127.0.0.1", u"", 1, 0,
         Format::Text},
        {Words({u"zero", u"  localhost\u0020"}), Command::Zero, u"localhost", u"", 1, 0,
         Format::Text},
        {Words({u"send", u"dev", u"SDO? 0x1000,0LF"}), Command::Send, u"dev", u"SDO? 0x1000,0LF", 1,
         0, Format::Text},
        {Words({u"send", u"dev", u""}), Command::Send, u"dev", u"", 1, 0, Format::Text},
        {Words({u"--count", u"10000", u"measure", u"127.0.0.1", u"--format", u"csv"}),
         Command::Measure, u"127.0.0.1", u"", 10000, 0, Format::Csv},
        {Words({u"measure", u"--interval=1000", u"127.0.0.1", u"--count=1000000000",
                u"--format=json"}),
         Command::Measure, u"127.0.0.1", u"", 1000000000, 1000, Format::Json},
        {Words({u"measure", u"h", u"--port", u"1", u"--connect-timeout=1"}), Command::Measure,
         u"h", u"", 1, 0, Format::Text, 1, 1},
        {Words({u"zero", u"--port=65535", u"h", u"--connect-timeout", u"3600000"}), Command::Zero,
         u"h", u"", 1, 0, Format::Text, 65535, 3600000},
        {Words({u"send", u"h", u"--", u"--count"}), Command::Send, u"h", u"--count", 1, 0,
         Format::Text},
        {Words({u"send", u"h", u"-", u"--format", u"csv", u"--interval", u"5"}), Command::Send,
         u"h", u"", 1, 5, Format::Csv, 55000, 5000, true},
        {Words({u"send", u"h", u"Nullpunkt \u00FC"}), Command::Send, u"h", u"Nullpunkt \u00FC", 1,
         0, Format::Text},
        {Words({u"measure", u"--summary", u"h", u"--plot", u"Lauf \u00FC.svg"}), Command::Measure,
         u"h", u"", 1, 0, Format::Text, 55000, 5000, false, true, u"Lauf \u00FC.svg"},
        {Words({u"send", u"h", u"-", u"--plot=-", u"--summary"}), Command::Send, u"h", u"", 1, 0,
         Format::Text, 55000, 5000, true, true, u"-"},
    };
    for (const auto& c : cases) {
        const Parsed parsed = cli::ParseArguments(c.words);
        // A row that does not parse ends the test here, since its options would say nothing; the
        // checks below let the remaining fields and rows go on.
        ASSERT_EQ(parsed.kind, Parsed::Kind::Run) << Shown(c.words) << ": " << parsed.problem;
        EXPECT_EQ(parsed.options.command, c.command) << Shown(c.words);
        // A single address still arrives as a list of one, with its outer blanks removed: "
        // localhost " is expected as "localhost".
        EXPECT_EQ(parsed.options.addresses, std::vector<String>{c.address}) << Shown(c.words);
        // No row of this table gives --reconnect, so it must be off by default; SeveralAddresses
        // checks that it can be turned on.
        EXPECT_FALSE(parsed.options.reconnect) << Shown(c.words);
        // After "--" a word is no longer read as an option, so "send h -- --count" sends the text
        // "--count" and leaves the count at 1.
        EXPECT_EQ(parsed.options.text, c.text) << Shown(c.words);
        EXPECT_EQ(parsed.options.count, c.count) << Shown(c.words);
        EXPECT_EQ(parsed.options.intervalMs, c.intervalMs) << Shown(c.words);
        EXPECT_EQ(parsed.options.format, c.format) << Shown(c.words);
        EXPECT_EQ(parsed.options.port, c.port) << Shown(c.words);
        EXPECT_EQ(parsed.options.connectTimeoutMs, c.connectTimeoutMs) << Shown(c.words);
        // True just in the rows where send's text word is a lone "-". The flag is what tells input
        // lines from a text that is really empty, as both leave the text field empty.
        EXPECT_EQ(parsed.options.linesFromInput, c.linesFromInput) << Shown(c.words);
        EXPECT_EQ(parsed.options.summary, c.summary) << Shown(c.words);
        // The name is kept as given, blank and umlaut included. The "-" of "--plot=-" ends up here
        // and is a separate matter from the "-" that send takes for its text.
        EXPECT_EQ(parsed.options.plotPath, c.plotPath) << Shown(c.words);
    }
}

// Several addresses are several devices, in the order given; for send the
// last word is the text.
TEST(Arguments, SeveralAddresses) {
    // The words that belong to options are taken out before the rest is divided: in "zero --count
    // 2 a b" the 2 is the count, and a and b are the addresses. In "send a b NOPE" the last word
    // is split off as the text.
    const struct {
        std::vector<String> words;
        std::vector<String> addresses;
        String text;
    } cases[] = {
        {Words({u"measure", u"a", u" b ", u"c", u"--reconnect"}), {u"a", u"b", u"c"}, u""},
        {Words({u"zero", u"--count", u"2", u"a", u"b"}), {u"a", u"b"}, u""},
        {Words({u"send", u"a", u"b", u"NOPE"}), {u"a", u"b"}, u"NOPE"},
    };
    for (const auto& c : cases) {
        const Parsed parsed = cli::ParseArguments(c.words);
        ASSERT_EQ(parsed.kind, Parsed::Kind::Run) << Shown(c.words) << ": " << parsed.problem;
        EXPECT_EQ(parsed.options.addresses, c.addresses) << Shown(c.words);
        EXPECT_EQ(parsed.options.text, c.text) << Shown(c.words);
    }
    // The first row is the one that holds --reconnect, so it has to stay first.
    EXPECT_TRUE(cli::ParseArguments(cases[0].words).options.reconnect);
}

// Every format of the table is taken by its name, named in --format's
// problem and in the usage text, and writes through its own functions.
TEST(Arguments, EachFormatIsTakenByItsName) {
    // "xml" serves as a name that no row of the table has; if a format of that name were added,
    // this would yield no list of names to search and another word would be needed.
    const std::string problem =
        cli::ParseArguments(Words({u"measure", u"h", u"--format", u"xml"})).problem;
    // One fixed record goes through both ways of formatting below, so their results can differ
    // only by the functions chosen.
    const cli::Record record{.sentUnixMs = 0, .tookUs = 0, .status = cli::Status::Ok,
                             .reply = u"1"};
    // The loop runs over the table itself, so a new format is covered without a change here.
    for (const cli::FormatRow& row : cli::Formats()) {
        const String name = Utf8ToString(std::string(row.name));
        // The list is written out because Words takes only pointers to literals, and name is a
        // String.
        const Parsed parsed = cli::ParseArguments({u"measure", u"h", u"--format", name});
        ASSERT_EQ(parsed.kind, Parsed::Kind::Run) << row.name;
        EXPECT_EQ(parsed.options.format, row.format) << row.name;
        // These three lookups must land on this very row; a format value used by two rows, or a
        // lookup that depends on another order, would show here as a different header or record.
        EXPECT_EQ(cli::FormatNamed(row.name), row.format);
        EXPECT_EQ(cli::Header(row.format), row.header());
        EXPECT_EQ(cli::FormatRecord(row.format, record), row.record(record));
        EXPECT_NE(problem.find(std::string(row.name)), std::string::npos) << problem;
        // The colon and blank ask for the format's own entry in the usage text, not just a mention
        // of its name.
        EXPECT_NE(cli::UsageText().find(std::string(row.name) + ": "), std::string::npos);
    }
    // The first row must be the format used when --format is absent, so reordering the table can
    // break this.
    EXPECT_EQ(cli::Formats().front().format, cli::Options().format);
}

// Without the option the reply is text, the same as asking for it by name; both ways of attaching
// the value are tried.
TEST(Arguments, ReplyBytesAreTextOrHex) {
    const std::pair<std::vector<String>, cli::ReplyBytes> cases[] = {
        {Words({u"measure", u"h"}), cli::ReplyBytes::Text},
        {Words({u"measure", u"h", u"--reply-bytes", u"text"}), cli::ReplyBytes::Text},
        {Words({u"send", u"h", u"-", u"--reply-bytes=hex"}), cli::ReplyBytes::Hex},
    };
    for (const auto& [words, bytes] : cases) {
        const Parsed parsed = cli::ParseArguments(words);
        ASSERT_EQ(parsed.kind, Parsed::Kind::Run) << Shown(words) << ": " << parsed.problem;
        EXPECT_EQ(parsed.options.replyBytes, bytes) << Shown(words);
    }
}

// In "--count 0 --help" the count is out of range and no command is given, yet help is still the
// result: neither mistake may be reported ahead of it.
TEST(Arguments, HelpWinsWherever) {
    for (const auto& words : {Words({u"--help"}), Words({u"-h"}), Words({u"measure", u"--help"}),
                              Words({u"--count", u"0", u"--help"})}) {
        EXPECT_EQ(cli::ParseArguments(words).kind, Parsed::Kind::Help) << Shown(words);
    }
    EXPECT_NE(cli::UsageText().find("usage: sorvin-cli measure ADDRESS"), std::string::npos);
}

// "--version" wins over everything but "--help", before "--"; after it, it is
// a send's text.
TEST(Arguments, VersionWinsOverAllButHelp) {
    // The two rows with both options in either order show that their position does not decide.
    // "--count 0 --version" would be wrong usage without its last word.
    const std::pair<std::vector<String>, Parsed::Kind> cases[] = {
        {Words({u"--version"}), Parsed::Kind::Version},
        {Words({u"measure", u"127.0.0.1", u"--version"}), Parsed::Kind::Version},
        {Words({u"--count", u"0", u"--version"}), Parsed::Kind::Version},
        {Words({u"--version", u"--help"}), Parsed::Kind::Help},
        {Words({u"--help", u"--version"}), Parsed::Kind::Help},
        {Words({u"send", u"127.0.0.1", u"--", u"--version"}), Parsed::Kind::Run},
    };
    for (const auto& [words, kind] : cases) {
        EXPECT_EQ(cli::ParseArguments(words).kind, kind) << Shown(words);
    }
}

// Each row is wrong in a way that has its own message, and several sit one step outside a range
// whose end is accepted above: port 65536 against 65535, count 1000000001 against 1000000000.
TEST(Arguments, WrongUsageSaysWhy) {
    String withNul = u"127.0.0.1";
    // Position 3 is the first dot, so the word becomes "127", a NUL and "0.0.1". It is set by
    // index because a literal read through a pointer would stop at the NUL and pass as the plain
    // word "127".
    withNul[3] = u'\0';
    // Values are judged strictly: " 5", "1e3" and an empty value are no whole numbers, "CSV" is
    // not "csv", and a count too large for 64 bits gets the range message. "-1" after --count is
    // its value, not an unknown option. "--count" as the last word lacks a value, while "--count="
    // has an empty one, hence two messages.
    const struct {
        // Addresses are trimmed of blanks before they are compared, so "h" and " h" are the same
        // device given twice, and three blanks are an empty address. A trailing tab or line feed
        // is not trimmed but refused as a control character.
        std::vector<String> words;
        std::string problem;
    } cases[] = {
        {{}, "no command given"},
        {Words({u"measur", u"h"}), "unknown command \"measur\""},
        {Words({u"measure"}), "measure takes an address"},
        {Words({u"zero", u"h", u"x", u" h"}), "the address h is given more than once"},
        {Words({u"send", u"h", u"x", u"-"}), "send - reads its input for one device: give one address"},
        {Words({u"measure", u"h", u"x:1"}), "give the address without a port, and the port with --port"},
        {Words({u"measure", u"h", u"--reconnect=1"}), "--reconnect takes no value"},
        {Words({u"send", u"h"}), "send takes an address and a text"},
        {Words({u"measure", u"h", u"--verbose"}), "unknown option \"--verbose\""},
        {Words({u"measure", u"h", u"-c", u"3"}), "unknown option \"-c\""},
        {Words({u"measure", u"h", u"--count"}), "--count needs a value"},
        {Words({u"measure", u"h", u"--count", u"0"}),
         "--count takes a whole number from 1 to 1000000000"},
        {Words({u"measure", u"h", u"--count", u"-1"}),
         "--count takes a whole number from 1 to 1000000000"},
        {Words({u"measure", u"h", u"--count=1000000001"}),
         "--count takes a whole number from 1 to 1000000000"},
        {Words({u"measure", u"h", u"--count=99999999999999999999999"}),
         "--count takes a whole number from 1 to 1000000000"},
        {Words({u"measure", u"h", u"--count", u"1e3"}),
         "--count takes a whole number from 1 to 1000000000"},
        {Words({u"measure", u"h", u"--count", u" 5"}),
         "--count takes a whole number from 1 to 1000000000"},
        {Words({u"measure", u"h", u"--count="}),
         "--count takes a whole number from 1 to 1000000000"},
        {Words({u"measure", u"h", u"--interval", u"3600001"}),
         "--interval takes milliseconds from 0 to 3600000"},
        {Words({u"measure", u"h", u"--interval", u"-5"}),
         "--interval takes milliseconds from 0 to 3600000"},
        {Words({u"measure", u"h", u"--format", u"xml"}), "--format takes text, csv, json or influx"},
        {Words({u"measure", u"h", u"--format", u"CSV"}), "--format takes text, csv, json or influx"},
        {Words({u"measure", u"h", u"--reply-bytes", u"bin"}), "--reply-bytes takes text or hex"},
        {Words({u"measure", u"h", u"--reply-bytes=hex", u"--reply-bytes=hex"}),
         "--reply-bytes is given more than once"},
        {Words({u"measure", u""}), "the address is empty"},
        {Words({u"measure", u"   "}), "the address is empty"},
        {{u"measure", withNul}, "the address holds a control character"},
        {Words({u"measure", u"127.0.0.1\t"}), "the address holds a control character"},
        {Words({u"measure", u"127.0.0.1\n"}), "the address holds a control character"},
        {Words({u"measure", u"dev\x7F"}), "the address holds a control character"},
        {Words({u"measure", u"127.0.0.1 55000"}), "the address holds a blank"},
        {Words({u"measure", u"127.0.0.1:55000"}),
         "give the address without a port, and the port with --port"},
        {Words({u"measure", u"::1"}),
         "the device link is IPv4: give a dotted IPv4 address or a host name"},
        {Words({u"measure", u"[::1]"}),
         "the device link is IPv4: give a dotted IPv4 address or a host name"},
        {Words({u"measure", u"[::1]:55000"}),
         "the device link is IPv4: give a dotted IPv4 address or a host name"},
        {Words({u"measure", u"fe80::1%2"}),
         "the device link is IPv4: give a dotted IPv4 address or a host name"},
        {Words({u"measure", u"h", u"--count", u"2", u"--count", u"3"}),
         "--count is given more than once"},
        {Words({u"measure", u"h", u"--count=2", u"--count", u"2"}),
         "--count is given more than once"},
        {Words({u"measure", u"h", u"--interval", u"3600000", u"--interval", u"0"}),
         "--interval is given more than once"},
        {Words({u"measure", u"--format=csv", u"h", u"--format", u"csv"}),
         "--format is given more than once"},
        {Words({u"measure", u"h", u"--port", u"1", u"--port=2"}), "--port is given more than once"},
        {Words({u"measure", u"h", u"--port", u"0"}), "--port takes a number from 1 to 65535"},
        {Words({u"measure", u"h", u"--port", u"65536"}), "--port takes a number from 1 to 65535"},
        {Words({u"measure", u"h", u"--port", u"http"}), "--port takes a number from 1 to 65535"},
        {Words({u"measure", u"h", u"--connect-timeout", u"0"}),
         "--connect-timeout takes milliseconds from 1 to 3600000"},
        {Words({u"measure", u"h", u"--connect-timeout=3600001"}),
         "--connect-timeout takes milliseconds from 1 to 3600000"},
        {Words({u"measure", u"h", u"--summary", u"--summary"}), "--summary is given more than once"},
        {Words({u"measure", u"h", u"--summary=yes"}), "--summary takes no value"},
        {Words({u"measure", u"h", u"--plot", u"a.svg", u"--plot=b.svg"}),
         "--plot is given more than once"},
        {Words({u"measure", u"h", u"--plot"}), "--plot needs a value"},
        {Words({u"measure", u"h", u"--plot="}), "--plot takes the name of the chart's file"},
        {Words({u"measure", u"h", u"--plot", u"a\nb.svg"}),
         "--plot's file name holds a control character"},
        {Words({u"send", u"h", u"-", u"--count", u"1"}),
         "send - makes one exchange for each input line: drop --count"},
        {Words({u"send", u"h", u"SDO? 0x44f0,4LF\r\nSDO 0x4410,4,0LF"}),
         "the text is one line, without control characters"},
    };
    // Giving an option twice is wrong even with equal values, as "--count=2 --count 2" shows.
    // Likewise "send - --count 1" is refused although 1 is the default: what matters is that the
    // option was given, so the parser has to remember more than the value.
    for (const auto& c : cases) {
        const Parsed parsed = cli::ParseArguments(c.words);
        // Unlike in the tests above, a wrong kind does not end the loop: the message is still
        // compared and the later rows still run.
        EXPECT_EQ(parsed.kind, Parsed::Kind::Usage) << Shown(c.words);
        // The whole message is compared, so any change of wording, or of the formats listed for
        // --format, has to be made in the table too.
        EXPECT_EQ(parsed.problem, c.problem) << Shown(c.words);
    }
}

}  // namespace
