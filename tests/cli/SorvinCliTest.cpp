// sorvin-cli end to end: the program of this build, run as a process against the
// device simulator on 127.0.0.x:55000, or against the scripted fake device on
// an ephemeral port (--port), natively and sorvin-cli.exe under Wine. Its output
// in each format with each status, its exit statuses, misses, a failed
// connection, reply errors and a link that fails, failed writes, command
// lines from standard input, signals (natively) and the console (Windows).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceLink.h"
#include "DeviceProcess.h"
#include "FakeDevice.h"
#include "Resolver.h"
#include "RunSorvinCli.h"
#include "Socket.h"
#include "SocketTools.h"
#include "SysUtils.h"
#include "TestAddresses.h"

namespace {

std::string Address(int n) { return test_address::Address(test_address::kSorvin, n); }

const std::string kReading = "-?[0-9]+\\.[0-9]{4}";
const std::string kTimestamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z";
const std::string kDuration = "[0-9]+\\.[0-9]{3}";
// A csv row's address, its empty error_code before it; and a json object's.
const std::string kAddressField = ",127\\.0\\.0\\.[0-9]+";
const std::string kCodeAndAddress = "," + kAddressField;
const std::string kJsonAddress = ",\"address\":\"127\\.0\\.0\\.[0-9]+\"";
const std::string kCsvHeader = "timestamp,duration_ms,status,reply,error,error_code,address";
const std::string kZeroingRefused = StringToUtf8(device::kZeroingRefused) + "\n";

const std::string kDeviceAddress = "127.0.0.1";  // the fake device's

// sorvin-cli's arguments for the fake device: the command, its address and port,
// and the rest.
std::vector<std::string> AtDevice(const FakeDevice& dev, const std::string& command,
                                  std::vector<std::string> rest = {}) {
    std::vector<std::string> arguments{command, kDeviceAddress, "--port",
                                       std::to_string(dev.Port())};
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    return arguments;
}

// For a stop sent at stopAtMs while the run's second exchange waits for the
// first one's owed reply: true, and the test says so, when the record shows
// that the wait was over before the stop was sent (the second request came
// first, or the run ended by itself with status 1), on a machine under load,
// and an attempt is left. The third attempt is checked whatever its record.
bool StopCameAfterTheWait(const FakeDevice& dev, int status, std::int64_t stopAtMs, int attempt) {
    const std::int64_t secondAt = dev.ReceivedAtMs(std::string("SDO? 0x44f0,4LF\r\n").size() + 1);
    const bool late = status == 1 || (secondAt >= 0 && secondAt <= stopAtMs);
    if (!late || attempt >= 3) return false;
    std::printf("attempt %d: the stop was sent after the wait for the owed reply had ended "
                "(status %d, the second request %s): the run is made again\n",
                attempt, status,
                secondAt < 0 ? "never came"
                             : (std::to_string(stopAtMs - secondAt) + " ms before it").c_str());
    return true;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each line of text matches its pattern, and there are as many of each.
void ExpectLinesMatch(const std::string& text, const std::vector<std::string>& patterns,
                      const std::string& label) {
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), patterns.size()) << label << ": " << text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i])))
            << label << ": " << lines[i];
    }
}

std::string Repeated(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

// A file of the test's own in the temporary folder, removed at the end.
class TemporaryPath {
public:
    explicit TemporaryPath(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / ("sorvin-test-" + name)) {
        std::filesystem::remove(path_);
    }
    ~TemporaryPath() { std::filesystem::remove(path_); }
    std::string Text() const { return path_.string(); }
    std::string Read() const {
        std::ifstream file(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

private:
    std::filesystem::path path_;
};

// The names of a document's elements in the order they open, or a text
// starting "not well-formed" when its tags do not nest (a check of the
// document's structure; its texts are checked as they are written).
std::vector<std::string> XmlElements(const std::string& xml) {
    std::vector<std::string> opened;
    std::vector<std::string> names;
    if (xml.rfind("<?xml ", 0) != 0) return {"not well-formed: no declaration"};
    for (std::size_t at = xml.find('<', 1); at != std::string::npos; at = xml.find('<', at + 1)) {
        const std::size_t end = xml.find('>', at);
        if (end == std::string::npos) return {"not well-formed: a tag does not end"};
        const std::string tag = xml.substr(at + 1, end - at - 1);
        if (tag.find('<') != std::string::npos) return {"not well-formed: < inside " + tag};
        const std::string name = tag.substr(tag[0] == '/', tag.find_first_of(" />", 1) - (tag[0] == '/'));
        if (tag[0] == '/') {
            if (opened.empty() || opened.back() != name) return {"not well-formed: </" + name + ">"};
            opened.pop_back();
        } else {
            names.push_back(name);
            if (tag.back() != '/') opened.push_back(name);
        }
    }
    if (!opened.empty()) return {"not well-formed: <" + opened.back() + "> not closed"};
    return names;
}

std::size_t CountOf(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

// Five command lines to a device that answers 1.5, 2.5, 3.5 and then
// nothing, the third line one that cannot be sent (an error): the summary's
// counts and statistics are known, and with an interval of 60 ms the miss
// (its 100 ms deadline) overran its slot by 40 ms and however late the
// deadline's wait ended, never by the second that a reply stays owed. (The
// miss comes last: the exchange after a miss waits for the reply owed.)
TEST(SorvinCli, SummaryGivesTheCountsAndTheStatistics) {
    FakeDevice dev(kDeviceAddress, 0);
    dev.ReadUntil("\r\n")
        .Send("1.5\r\n")
        .ReadUntil("\r\n")
        .Send("2.5\r\n")
        .ReadUntil("\r\n")
        .Send("3.5\r\n")
        .ReadUntil("\r\n")
        .Start();
    TemporaryPath chart("summary.svg");
    SorvinIo io;
    io.input = "SDO? 0x44f0,4LF\nSDO? 0x44f0,4LF\nbad\tline\nSDO? 0x44f0,4LF\nSDO? 0x44f0,4LF\n";
    const SorvinRun run = RunSorvin(
        AtDevice(dev, "send", {"-", "--interval", "60", "--summary", "--plot", chart.Text()}), io);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "1.5\n2.5\n\n3.5\n\n");
    const std::string summary =
        "5 exchanges: 3 answered, 1 miss, 1 error\n"
        "readings: 3 numeric, minimum 1\\.5, mean 2\\.500, maximum 3\\.5, standard deviation 1\\.00\n"
        "reply time: median " + kDuration + " ms, 99th percentile " + kDuration + " ms\n"
        "interval 60 ms: 1 exchange overran it, by up to (" + kDuration + ") ms\n";
    std::smatch found;
    ASSERT_TRUE(std::regex_match(
        run.err, found, std::regex("the text is one line, without control characters\n" + summary)))
        << run.err;
    const double overrun = std::stod(found[1].str());
    const double leastOverrun = static_cast<double>(device::kReplyDeadline.count() - 60);
    EXPECT_GE(overrun, leastOverrun) << run.err;
    EXPECT_LT(overrun, leastOverrun + 400) << run.err;
    EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();

    // The chart: well-formed, each reading a dot, the miss and the error
    // marked, the summary as its caption, the command as its heading.
    const std::string svg = chart.Read();
    const std::vector<std::string> elements = XmlElements(svg);
    ASSERT_FALSE(elements.empty());
    ASSERT_EQ(elements[0], "svg") << elements[0];
    EXPECT_EQ(CountOf(elements, "circle"), 3u);
    EXPECT_NE(svg.find("<path class=\"miss\""), std::string::npos);
    EXPECT_NE(svg.find("<rect class=\"error\""), std::string::npos);
    EXPECT_NE(svg.find(">5 exchanges: 3 answered, 1 miss, 1 error</text>"), std::string::npos);
    EXPECT_NE(svg.find("<title>sorvin-cli send 127.0.0.1 --port"), std::string::npos);
}

// A chart that cannot be written is a write that failed: one line, status 4,
// after the records and the summary.
TEST(SorvinCli, ChartThatCannotBeWrittenIsStatus4) {
    FakeDevice dev(kDeviceAddress, 0);
    dev.AnswerNumbered({0}).Start();
    const std::string path =
        (std::filesystem::temp_directory_path() / "sorvin-no-such-folder" / "a.svg").string();
    const SorvinRun run = RunSorvin(AtDevice(dev, "measure", {"--plot", path}));
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.out, "R1\n");
    EXPECT_TRUE(std::regex_match(
        run.err, std::regex("sorvin-cli: the chart could not be written to [^\n]*a\\.svg: [^\n]+\n")))
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SorvinCli, MeasuresInEachFormat) {
    DeviceProcess simulator(Address(0), device::kDevicePort);
    const struct {
        const char* format;
        std::vector<std::string> lines;  // patterns
    } cases[] = {
        {"text", {kReading, kReading, kReading}},
        {"csv",
         {kCsvHeader,
          kTimestamp + "," + kDuration + ",ok," + kReading + "," + kCodeAndAddress,
          kTimestamp + "," + kDuration + ",ok," + kReading + "," + kCodeAndAddress,
          kTimestamp + "," + kDuration + ",ok," + kReading + "," + kCodeAndAddress}},
        {"json", std::vector<std::string>(3, "\\{\"timestamp\":\"" + kTimestamp +
                                                 "\",\"duration_ms\":" + kDuration +
                                                 ",\"status\":\"ok\",\"reply\":\"" + kReading +
                                                 "\"" + kJsonAddress + "\\}")},
    };
    for (const auto& c : cases) {
        const SorvinRun run =
            RunSorvin({"measure", Address(0), "--count", "3", "--format", c.format});
        EXPECT_EQ(run.status, 0) << c.format << ": " << run.err;
        EXPECT_EQ(run.err, "") << c.format;
        ExpectLinesMatch(run.out, c.lines, c.format);
    }
}

// Milliseconds since midnight of a record's timestamp.
std::int64_t MillisecondsOfDay(const std::string& record) {
    std::smatch at;
    if (!std::regex_search(record, at,
                           std::regex("T([0-9]{2}):([0-9]{2}):([0-9]{2})\\.([0-9]{3})Z")))
        return -1;
    return ((std::stoll(at[1]) * 60 + std::stoll(at[2])) * 60 + std::stoll(at[3])) * 1000 +
           std::stoll(at[4]);
}

// Each exchange starts the interval after the one before: never sooner. The
// exchanges are paced on the monotonic clock, but their timestamps come from
// the wall clock, whose readings may lag by its granularity (under Wine two
// timestamps 250 ms apart were seen to differ by 248). So the bound only tells
// spaced exchanges from ones made back to back, which is the fault to catch.
TEST(SorvinCli, IntervalSpacesTheExchanges) {
    DeviceProcess simulator(Address(12), device::kDevicePort);
    const SorvinRun run =
        RunSorvin({"measure", Address(12), "--count", "3", "--interval", "250", "--format", "csv"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        std::int64_t apart = MillisecondsOfDay(lines[i]) - MillisecondsOfDay(lines[i - 1]);
        if (apart < 0) apart += 24 * 60 * 60 * 1000;  // over midnight
        EXPECT_GE(apart, 200) << lines[i - 1] << " / " << lines[i];
    }
}

// The simulator answers zeroing "0" (or "1" when zeroing fails), anything
// unknown "E1"; it never answers when silent.
TEST(SorvinCli, ZeroAndSendAndTheirStatuses) {
    const struct {
        const char* mode;
        std::vector<std::string> arguments;  // after the command and address
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"normal", {"zero"}, 0, "0\n", ""},
        {"normal", {"send", "NOPE"}, 0, "E1\n", ""},
        {"normal", {"send", "SDO 0x4410,4,0LF", "--count", "2"}, 0, "0\n0\n", ""},
        {"zeroing-fails", {"zero", "--count", "2"}, 1, "1\n1\n", Repeated(kZeroingRefused, 2)},
        {"silent", {"zero"}, 1, "\n", kZeroingRefused},
        {"silent", {"send", "NOPE", "--count", "2"}, 1, "\n\n", ""},
    };
    int n = 1;
    for (const auto& c : cases) {
        DeviceProcess simulator(Address(n), device::kDevicePort, c.mode);
        std::vector<std::string> arguments{c.arguments[0], Address(n)};
        arguments.insert(arguments.end(), c.arguments.begin() + 1, c.arguments.end());
        const SorvinRun run = RunSorvin(arguments);
        EXPECT_EQ(run.status, c.status) << c.mode << " " << c.arguments[0];
        EXPECT_EQ(run.out, c.out) << c.mode << " " << c.arguments[0];
        EXPECT_EQ(run.err, c.err) << c.mode << " " << c.arguments[0];
        ++n;
    }
}

// Replies 800 ms late: each exchange ends on its deadline with an empty
// value, and a late reply never fills a later row. Each exchange after the
// first waits about 700 ms for the one owed before its request goes out: a
// miss is timed from its own request to its deadline, without that wait.
TEST(SorvinCli, LateRepliesAreMisses) {
    DeviceProcess simulator(Address(7), device::kDevicePort, "delay=800");
    const SorvinRun run = RunSorvin({"measure", Address(7), "--count", "3", "--format", "csv"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out;
    const std::regex miss(kTimestamp + ",(" + kDuration + "),timeout,," + kCodeAndAddress);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::smatch found;
        ASSERT_TRUE(std::regex_match(lines[i], found, miss)) << lines[i];
        const double ms = std::stod(found[1].str());
        EXPECT_GE(ms, device::kReplyDeadline.count()) << lines[i];
        EXPECT_LT(ms, 500) << lines[i];
    }
}

// A device that never answers the first request and answers every later one
// at once, "R<k>" for its k-th answer: one empty record, then each its own
// reply, back to back.
TEST(SorvinCli, OneLostReplyCostsOneRecord) {
    FakeDevice fake(Address(13), device::kDevicePort);
    fake.ReadUntil("\r\n").AnswerNumbered(std::vector<int>(5, 0));
    fake.Start();
    const SorvinRun run = RunSorvin({"measure", Address(13), "--count", "6", "--interval", "0"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "\nR1\nR2\nR3\nR4\nR5\n");
    EXPECT_TRUE(fake.WaitScriptDone()) << fake.Failure();
}

// A late reply with a burst of extra lines in the same write: none of them is
// taken for the next reply, however many.
TEST(SorvinCli, ExtraLinesInABurstNeverAnswerTheNextRequest) {
    for (const std::size_t extraLines : {std::size_t{20'000}, std::size_t{400'000}}) {
        std::string burst = "1\r\n";
        for (std::size_t i = 0; i < extraLines; ++i) burst += "J\r\n";
        FakeDevice dev(kDeviceAddress, 0);
        dev.ReadUntil("\r\n").SendAfter(500, burst).ReadUntil("\r\n").Send("2\r\n").Start();
        const SorvinRun run = RunSorvin(AtDevice(dev, "measure", {"--count", "2"}));
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.out, "\n2\n") << extraLines;
        EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
    }
}

// ">connection failed<", the address and why, with the cause's code.
std::string ConnectionFailed(const std::string& address, const std::string& code) {
    return ">connection failed< " + std::regex_replace(address, std::regex("\\."), "\\.") +
           ": Socket-Fehler # [0-9]+[^\n]* \\(" + code + "\\)\n";
}

TEST(SorvinCli, NobodyListeningIsConnectionFailed) {
    for (const char* command : {"measure", "zero"}) {
        const SorvinRun run = RunSorvin({command, Address(8)});
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(std::regex_match(run.err, std::regex(ConnectionFailed(Address(8), "refused"))))
            << run.err;
    }
}

// A link that fails ends the run with a last record that says why, its
// message on standard error as well, and status 1.
TEST(SorvinCli, LinkFailureEndsTheRunWithARecordThatSaysWhy) {
    const std::string closed = StringToUtf8(u"Die Verbindung wurde erfolgreich geschlossen.");
    {
        DeviceProcess simulator(Address(9), device::kDevicePort, "close");
        const SorvinRun run =
            RunSorvin({"measure", Address(9), "--count", "3", "--format", "csv"});
        EXPECT_EQ(run.status, 1);
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 2u) << run.out;
        EXPECT_TRUE(std::regex_match(lines[1], std::regex(kTimestamp + "," + kDuration +
                                                           ",error,," + closed + ",closed" + kAddressField)))
            << lines[1];
        EXPECT_EQ(run.err, closed + "\n");
    }
    DeviceProcess simulator(Address(10), device::kDevicePort, "reset");
    const SorvinRun run = RunSorvin({"measure", Address(10), "--count", "3"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "\n");
    const std::string reset =
        "Socket-Fehler # 10054Die Verbindung wurde von Peer zur\xC3\xBC"
        "ckgesetzt.\n";
    // The reset comes while the reading waits, so the receive the connection
    // keeps posted reports it as a reset under Wine as on Windows.
    EXPECT_EQ(run.err, reset);
}

// A reply too long for a line is that exchange's error; the link drops the
// rest of it and the run goes on.
TEST(SorvinCli, OverLongReplyIsARecordAndTheRunGoesOn) {
    FakeDevice dev(kDeviceAddress, 0);
    dev.ReadUntil("\r\n")
        .Send(std::string(16385, '9') + "\r\n")
        .ReadUntil("\r\n")
        .Send("12.5\r\n")
        .Start();
    const SorvinRun run = RunSorvin(AtDevice(dev, "measure", {"--count", "2", "--format", "csv"}));
    const std::string tooLong = StringToUtf8(u"Max. Zeilenl\u00E4nge \u00FCberschritten.");
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out << run.err;
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(kTimestamp + "," + kDuration +
                                                       ",error,," + tooLong + ",overlong" + kAddressField)))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(kTimestamp + "," + kDuration + ",ok,12.5," + kCodeAndAddress)))
        << lines[2];
    EXPECT_EQ(run.err, tooLong + "\n");
    EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
}

// A reply with control characters, an empty reply line, and none in time:
// csv says how each ended; text shows each value on a line of its own, the
// control characters as characters to see.
TEST(SorvinCli, RepliesAsTheDeviceGaveThem) {
    const struct {
        const char* format;
        std::vector<std::string> lines;  // patterns
    } cases[] = {
        {"text", {"12\\.5 \\\\x1B\\[2K\\\\x0D99\\.9", "", ""}},
        {"csv",
         {kCsvHeader,
          kTimestamp + "," + kDuration + ",ok,\"12\\.5 \x1B\\[2K\r99\\.9\"," + kCodeAndAddress,
          kTimestamp + "," + kDuration + ",ok,," + kCodeAndAddress,
          kTimestamp + "," + kDuration + ",timeout,," + kCodeAndAddress}},
    };
    for (const auto& c : cases) {
        FakeDevice dev(kDeviceAddress, 0);
        dev.ReadUntil("\r\n")
            .Send("12.5 \x1B[2K\r99.9\r\n")
            .ReadUntil("\r\n")
            .Send("\r\n")
            .ReadUntil("\r\n")
            .Start();
        const SorvinRun run =
            RunSorvin(AtDevice(dev, "measure", {"--count", "3", "--format", c.format}));
        EXPECT_EQ(run.status, 1) << c.format;
        EXPECT_EQ(run.err, "") << c.format;
        ExpectLinesMatch(run.out, c.lines, c.format);
    }
}

// --reply-bytes hex: the reply field holds the bytes of the line exactly as
// the device sent them, those above 0x7F and the blanks around it too.
TEST(SorvinCli, ReplyBytesInHexAreTheLineAsItCame) {
    for (const char* format : {"text", "csv"}) {
        FakeDevice dev(kDeviceAddress, 0);
        dev.ReadUntil("\r\n").Send(std::string(" \xB0" "12.5\x7F\0\r\n", 10)).Start();
        const SorvinRun run = RunSorvin(
            AtDevice(dev, "measure", {"--format", format, "--reply-bytes", "hex"}));
        EXPECT_EQ(run.status, 0) << format << ": " << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_FALSE(lines.empty()) << format;
        const std::string hex = "20b031322e357f00";
        if (std::string(format) == "text") {
            EXPECT_EQ(run.out, hex + "\n");
        } else {
            ASSERT_EQ(lines.size(), 2u) << run.out;
            EXPECT_TRUE(std::regex_match(lines[1], std::regex(kTimestamp + "," + kDuration +
                                                               ",ok," + hex + "," +
                                                               kCodeAndAddress)))
                << lines[1];
        }
        EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
    }
}

// A write that fails stops the run at once: one line on standard error, its
// own status, and the connection released in order after the one exchange.
TEST(SorvinCli, FailedWriteStopsTheRunAndReleasesTheConnection) {
    std::vector<SorvinIo> outputs(1);
    outputs[0].outputClosed = true;
#if !defined(_WIN32)
    outputs.emplace_back().outputPath = "/dev/full";
#endif
    for (const SorvinIo& io : outputs) {
        FakeDevice dev(kDeviceAddress, 0);
        dev.AnswerNumbered({0, 0, 0}).Start();
        const SorvinRun run = RunSorvin(AtDevice(dev, "measure", {"--count", "3"}), io);
        EXPECT_EQ(run.status, 4) << io.outputPath;
        EXPECT_TRUE(std::regex_match(
            run.err, std::regex("sorvin-cli: the output could not be written: [^\n]+\n")))
            << run.err;
        dev.WaitScriptDone();  // ends early when the stream ends, with all bytes received
        EXPECT_EQ(dev.Received(), "SDO? 0x44f0,4LF\r\n");
        EXPECT_TRUE(dev.SawEndOfStream());
        EXPECT_FALSE(dev.SawReset());
    }
}

// A device whose listener has no room for another connection: the system
// drops the attempt's SYN and tries again for minutes. --connect-timeout
// ends the attempt; it is a failed connection like any other.
TEST(SorvinCli, ConnectTimeoutEndsAnAttemptThatHangs) {
    ASSERT_EQ(sock::Initialize(), 0);
    const sock::Handle listener = sock::OpenTcp().value;
    ASSERT_NE(listener, sock::kInvalidHandle);
    ASSERT_EQ(sock::Bind(listener, {*ParseDottedIPv4(Utf8ToString(kDeviceAddress)), 0}), 0);
    ASSERT_EQ(sock::Listen(listener, 0), 0);
    sock::Endpoint local;
    ASSERT_EQ(sock::LocalEndpoint(listener, local), 0);
    const sock::Handle filler = sock::OpenTcp().value;
    ASSERT_EQ(sock::Connect(filler, local), 0);
    const SorvinRun run = RunSorvin(
        {"measure", kDeviceAddress, "--port", std::to_string(local.port), "--connect-timeout",
         "300"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(
        std::regex_match(run.err, std::regex(ConnectionFailed(kDeviceAddress, "connect_timeout"))))
        << run.err;
    sock::Close(filler);
    sock::Close(listener);
}

// "send ADDRESS -": each input line is a command on the one connection, in
// order, each reply a record; a line that cannot be one is a record with its
// error and is not sent.
TEST(SorvinCli, SendsEachLineOfItsInput) {
    FakeDevice dev(kDeviceAddress, 0);
    dev.AnswerNumbered({0, 0, 0}).Start();
    SorvinIo io;
    io.input = "SDO? 0x44f0,4LF\nNOPE\r\nbad\tline\nSDO 0x4410,4,0LF";
    const SorvinRun run = RunSorvin(AtDevice(dev, "send", {"-", "--format", "json"}), io);
    EXPECT_EQ(run.status, 1);
    const std::string json = "\\{\"timestamp\":\"" + kTimestamp + "\",\"duration_ms\":" +
                             kDuration + ",\"status\":";
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out << run.err;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(json + "\"ok\",\"reply\":\"R1\"" + kJsonAddress + "\\}")));
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(json + "\"ok\",\"reply\":\"R2\"" + kJsonAddress + "\\}")));
    EXPECT_TRUE(std::regex_match(
        lines[2], std::regex(json + "\"error\",\"reply\":\"\",\"error\":\"the text is one line, "
                                    "without control characters\",\"error_code\":\"\"" +
                                    kJsonAddress + "\\}")))
        << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(json + "\"ok\",\"reply\":\"R3\"" + kJsonAddress + "\\}")));
    EXPECT_EQ(run.err, "the text is one line, without control characters\n");
    EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
    EXPECT_EQ(dev.Received(), "SDO? 0x44f0,4LF\r\nNOPE\r\nSDO 0x4410,4,0LF\r\n");
}

// An input line of 16 MiB is not sent: it is a record with its error, and the
// line after it is the next command. (Its bytes are dropped as they come:
// LineSplitter's test bounds what is held.)
TEST(SorvinCli, OverlongInputLineIsARecordAndNotSent) {
    FakeDevice dev(kDeviceAddress, 0);
    // The request comes only after the 16 MiB line has been read, which can
    // take seconds on a loaded machine.
    dev.AnswerNumbered({0}, SorvinRun::kRunLimitMs).Start();
    SorvinIo io;
    io.input = std::string(16 << 20, 'A') + "\nSDO? 0x44f0,4LF\n";
    const SorvinRun run = RunSorvin(AtDevice(dev, "send", {"-", "--format", "csv"}), io);
    EXPECT_EQ(run.status, 1);
    const std::string tooLong = "the line is longer than 16384 bytes";
    ExpectLinesMatch(run.out,
                     {kCsvHeader,
                      kTimestamp + "," + kDuration + ",error,," + tooLong + ",,127\\.0\\.0\\.1",
                      kTimestamp + "," + kDuration + ",ok,R1,,,127\\.0\\.0\\.1"},
                     "csv");
    EXPECT_EQ(run.err, tooLong + "\n");
    EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
    EXPECT_EQ(dev.Received(), "SDO? 0x44f0,4LF\r\n");
}


std::string DevicesAddress(int n) { return test_address::Address(test_address::kSorvinDevices, n); }
std::string OutputAddress(int n) { return test_address::Address(test_address::kSorvinOutput, n); }

// A csv row's fields (none of these rows holds a quoted field).
std::vector<std::string> Fields(const std::string& row) {
    std::vector<std::string> fields(1);
    for (const char c : row) {
        if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The status of each csv row after the header.
std::vector<std::string> Statuses(const std::string& csv) {
    std::vector<std::string> statuses;
    const std::vector<std::string> lines = Lines(csv);
    for (std::size_t i = 1; i < lines.size(); ++i) statuses.push_back(Fields(lines[i]).at(2));
    return statuses;
}

// A simulator that resets each connection at its 4th request, and a run of 14
// exchanges: without --reconnect it ends at the reset; with it, each reset is
// an error record and a reconnected record, the run goes on on a new
// connection (whose 4th request resets it again: three resets in all), and
// every exchange of the count is made. The summary counts the reconnects.
TEST(SorvinCli, ResetInTheMiddleOfACount) {
    TemporaryPath script("reset-every-4th.json");
    std::ofstream(script.Text()) << R"([{}, {}, {}, {"action": "reset"}])";
    const std::vector<std::string> three = {"ok", "ok", "ok"};
    std::vector<std::string> withReconnect;
    for (int i = 0; i < 3; ++i) {
        withReconnect.insert(withReconnect.end(), three.begin(), three.end());
        withReconnect.insert(withReconnect.end(), {"error", "reconnected"});
    }
    withReconnect.insert(withReconnect.end(), {"ok", "ok"});
    const struct {
        bool reconnect;
        std::vector<std::string> statuses;
        std::string summary;  // a pattern for a line of it
    } cases[] = {
        {false, {"ok", "ok", "ok", "error"}, "stopped after 4 of 14: [^\n]+"},
        {true, withReconnect, "link: 3 reconnects, [0-9.]+ s without a link"},
    };
    for (const auto& c : cases) {
        const std::string address = DevicesAddress(c.reconnect ? 1 : 0);
        DeviceProcess simulator(address, device::kDevicePort, "normal",
                                {"--script", script.Text()});
        std::vector<std::string> arguments = {"measure", address, "--count", "14", "--format",
                                              "csv", "--summary"};
        if (c.reconnect) arguments.push_back("--reconnect");
        const SorvinRun run = RunSorvin(arguments);
        EXPECT_EQ(run.status, 1) << c.reconnect << run.err;
        EXPECT_EQ(Statuses(run.out), c.statuses) << c.reconnect << "\n" << run.out;
        for (const std::string& line : Lines(run.out)) {
            const std::vector<std::string> fields = Fields(line);
            if (fields.at(2) == "error") {
                EXPECT_NE(fields.at(4), "") << line;
                // Under Wine a reset that is there before the receive reads as an end.
                EXPECT_TRUE(fields.at(5) == "reset" || (UnderWine() && fields.at(5) == "closed"))
                    << line;
            }
            if (fields.at(2) == "reconnected") {
                // The time without a link: at least the first wait of the back-off.
                EXPECT_GE(std::stod(fields.at(1)), 100.0) << line;
                EXPECT_EQ(fields.at(4), "") << line;
            }
            if (fields.at(2) != "status") {
                EXPECT_EQ(fields.back(), address) << line;
            }
        }
        EXPECT_TRUE(std::regex_search(run.err, std::regex("(^|\n)" + c.summary + "\n")))
            << c.reconnect << "\n" << run.err;
    }
}

// Three devices side by side, the middle one silent: each record names its
// device, the two that answer make all their exchanges while the silent one
// still waits out its first missed reply (the exchange after a miss first
// waits up to a second for it), and the status is the worst of the devices'.
// In text output each record begins with its device's address.
TEST(SorvinCli, SeveralDevicesOneSilent) {
    for (const std::string format : {"csv", "text"}) {
        const std::vector<std::string> addresses = {DevicesAddress(2), DevicesAddress(3),
                                                    DevicesAddress(4)};
        FakeDevice first(addresses[0], device::kDevicePort);
        FakeDevice silent(addresses[1], device::kDevicePort);
        FakeDevice third(addresses[2], device::kDevicePort);
        first.AnswerNumbered({0, 0, 0}).Start();
        silent.Start();
        third.AnswerNumbered({0, 0, 0}).Start();
        const SorvinRun run = RunSorvin({"measure", addresses[0], addresses[1], addresses[2],
                                         "--count", "3", "--format", format, "--summary"});
        EXPECT_EQ(run.status, 1) << format << run.err;
        // The summary keeps the devices apart, in the order given.
        const std::string rest = "(  [^\n]*\n)*";  // the device's further lines
        const std::regex summary(
            addresses[0] + ":\n  3 exchanges: 3 answered, 0 misses, 0 errors\n" + rest +
            addresses[1] + ":\n  3 exchanges: 0 answered, 3 misses, 0 errors\n" + rest +
            addresses[2] + ":\n  3 exchanges: 3 answered, 0 misses, 0 errors\n" + rest);
        EXPECT_TRUE(std::regex_match(run.err, summary)) << format << "\n" << run.err;
        std::vector<std::string> lines = Lines(run.out);
        if (format == "csv") {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], kCsvHeader);
            lines.erase(lines.begin());
        }
        ASSERT_EQ(lines.size(), 9u) << format << "\n" << run.out;
        // Each line as "ADDRESS REPLY-OR-STATUS", in the order written.
        std::vector<std::string> shown;
        for (const std::string& line : lines) {
            if (format == "text") {
                shown.push_back(line);
                continue;
            }
            const std::vector<std::string> fields = Fields(line);
            shown.push_back(fields.back() + " " + (fields.at(2) == "ok" ? fields.at(3) : fields.at(2)));
        }
        const std::string miss = format == "csv" ? "timeout" : "";
        std::vector<std::string> silentOnes;
        std::size_t answered = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (shown[i].rfind(addresses[1] + " ", 0) == 0) {
                EXPECT_EQ(shown[i], addresses[1] + " " + miss) << format;
                silentOnes.push_back(shown[i]);
                // The silent device's second record comes after every answer.
                if (silentOnes.size() == 2) {
                    EXPECT_EQ(answered, 6u) << format << "\n" << run.out;
                }
            } else {
                ++answered;
            }
        }
        EXPECT_EQ(silentOnes.size(), 3u) << format;
        for (const std::size_t i : {0u, 2u}) {
            for (int k = 1; k <= 3; ++k) {
                const std::string line = addresses[i] + " R" + std::to_string(k);
                EXPECT_EQ(std::count(shown.begin(), shown.end(), line), 1) << format << " " << line;
            }
        }
    }
}

// A device whose connection fails among devices that answer: its line on
// standard error names it and why, the others make their exchanges, and the
// status is the worst, the failed connection's 3.
TEST(SorvinCli, FailedConnectionAmongSeveralIsTheWorstStatus) {
    FakeDevice dev(DevicesAddress(5), device::kDevicePort);
    dev.AnswerNumbered({0, 0}).Start();
    const std::string nobody = Address(8);
    const SorvinRun run =
        RunSorvin({"measure", DevicesAddress(5), nobody, "--count", "2", "--format", "json"});
    EXPECT_EQ(run.status, 3) << run.err;
    ExpectLinesMatch(run.out,
                     {"\\{.*\"reply\":\"R1\".*\"address\":\"" + DevicesAddress(5) + "\"\\}",
                      "\\{.*\"reply\":\"R2\".*\"address\":\"" + DevicesAddress(5) + "\"\\}"},
                     "json");
    EXPECT_TRUE(std::regex_match(run.err, std::regex(ConnectionFailed(nobody, "refused"))))
        << run.err;
    EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
}

// A few cases end to end (ArgumentsTest has them all). A listener of the
// test's own stands where the device would be: once each program has ended,
// any connection it made would wait there to be accepted.
TEST(SorvinCli, WrongUsageIsStatus2AndSendsNothing) {
    ASSERT_EQ(sock::Initialize(), 0);
    const sock::Handle listener = sock::OpenTcp().value;
    ASSERT_NE(listener, sock::kInvalidHandle);
    sock::SetReuseAddress(listener, true);
    ASSERT_EQ(
        sock::Bind(listener, {*ParseDottedIPv4(Utf8ToString(Address(11))), device::kDevicePort}),
        0);
    ASSERT_EQ(sock::Listen(listener, 8), 0);
    const std::string a = Address(11);
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"measure", a, "--verbose"},
        {"measure", a, "--count", "0"},
        {"measure", a, "--count", "2", "--count", "3"},
        {"measure", "::1"},
        {"send", a, "SDO? 0x44f0,4LF\nSDO 0x4410,4,0LF"},
    };
    for (const auto& arguments : cases) {
        const SorvinRun run = RunSorvin(arguments);
        std::string shown;
        for (const std::string& argument : arguments)
            shown.append("[").append(argument).append("]");
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(run.out, "") << shown;
        EXPECT_TRUE(
            std::regex_match(run.err, std::regex("sorvin-cli: [^\n]+ \\(see sorvin-cli --help\\)\n")))
            << shown << run.err;
    }
    const sock::Result accepted = sock::AcceptWithin(listener, 1);
    EXPECT_EQ(accepted.error, sock::error::kTimedOut);
    if (accepted.ok()) sock::Close(accepted.value);
    sock::Close(listener);
}

TEST(SorvinCli, HelpGoesToStandardOutput) {
    const SorvinRun run = RunSorvin({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("usage: sorvin-cli measure ADDRESS... [OPTIONS]\n", 0), 0u) << run.out;
}

#if !defined(_WIN32)

// Records written to a file on a disk that fills: the write that fails is
// cut off again, so the file ends with the last whole record (a csv row of
// the fake device's reply), and the run stops with status 4.
TEST(SorvinCli, FullDiskLeavesWholeRecords) {
    const std::string disk = TinyDisk();
    if (disk.empty()) GTEST_SKIP() << "needs root for a tmpfs in a mount namespace";
    FakeDevice dev(kDeviceAddress, 0);
    dev.AnswerNumbered(std::vector<int>(1000, 0)).Start();
    SorvinIo io;
    io.outputPath = disk + "/records.csv";
    std::ofstream(io.outputPath).close();  // the output is opened, not made
    const SorvinRun run = RunSorvin(AtDevice(dev, "measure", {"--count", "1000", "--format", "csv"}), io);
    EXPECT_EQ(run.status, 4) << run.err;
    std::ifstream file(io.outputPath, std::ios::binary);
    const std::string out(std::istreambuf_iterator<char>(file), {});
    EXPECT_GT(Lines(out).size(), 50u);
    EXPECT_LT(Lines(out).size(), 1001u);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
    const std::vector<std::string> lines = Lines(out);
    EXPECT_EQ(lines[0], kCsvHeader);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(kTimestamp + "," + kDuration + ",ok,R" +
                                                          std::to_string(i) + ",,,127\\.0\\.0\\.1")))
            << lines[i];
    }
    Unmount(disk);
}

// Two devices, the output on a disk that one long record fills while the
// other device waits an hour for its next exchange: the failed write ends
// that wait at once (or the run would outlast the test), the run ends with 4,
// both connections end in order, and the file keeps the one whole record.
TEST(SorvinCli, FailedOutputEndsEveryDevicesWait) {
    const std::string disk = TinyDisk();
    if (disk.empty()) GTEST_SKIP() << "needs root for a tmpfs in a mount namespace";
    FakeDevice waiting(OutputAddress(0), device::kDevicePort);
    FakeDevice filling(OutputAddress(1), device::kDevicePort);
    waiting.ReadUntil("\r\n").Send("1\r\n").Start();
    filling.ReadUntil("\r\n").SendAfter(30, std::string(9000, '9') + "\r\n").Start();
    SorvinIo io;
    io.outputPath = disk + "/records.txt";
    std::ofstream(io.outputPath).close();
    const SorvinRun run = RunSorvin({"measure", OutputAddress(0), OutputAddress(1), "--count",
                                     "2", "--interval", "3600000"},
                                    io);
    EXPECT_EQ(run.status, 4) << run.err;
    std::ifstream file(io.outputPath, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), OutputAddress(0) + " 1\n");
    for (FakeDevice* dev : {&waiting, &filling}) {
        EXPECT_TRUE(dev->WaitScriptDone()) << dev->Failure();
        EXPECT_TRUE(dev->SawEndOfStream());
        EXPECT_FALSE(dev->SawReset());
    }
    Unmount(disk);
}

// On standard error a failed connection says why: a name that does not
// resolve and a name whose address refuses are told apart.
TEST(SorvinCli, FailedConnectionSaysWhy) {
    if (!PrivateHosts(Address(8) + " refusing-device\n"))
        GTEST_SKIP() << "needs root for a mount namespace with a hosts file of its own";
    const struct {
        const char* name;
        const char* code;
    } cases[] = {{"refusing-device", "refused"}, {"no-such-device", "resolve"}};
    for (const auto& c : cases) {
        const SorvinRun run = RunSorvin({"measure", c.name});
        EXPECT_EQ(run.status, 3) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_TRUE(std::regex_match(run.err, std::regex(ConnectionFailed(c.name, c.code))))
            << run.err;
    }
}

// Each record has to be whole: a csv row of a reply from the fake device.
void ExpectWholeRows(const std::string& out) {
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
    const std::vector<std::string> lines = Lines(out);
    EXPECT_EQ(lines[0], kCsvHeader);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(
            lines[i], std::regex(kTimestamp + "," + kDuration + ",ok,R" + std::to_string(i) + "," + kCodeAndAddress)))
            << lines[i];
    }
}

// A device that never answers: after the first miss each exchange first
// waits out the reply still owed (a second after its request), so six of
// them last about five seconds; its first rows must be there long before it
// ends.
TEST(SorvinCli, EachRecordReachesTheReaderWhenItsExchangeEnds) {
    FakeDevice dev(kDeviceAddress, 0);
    dev.Start();
    LiveSorvin live(AtDevice(dev, "measure", {"--count", "6", "--format", "csv"}));
    const std::string& read = live.ReadLines(3, SorvinRun::kRunLimitMs);
    EXPECT_TRUE(live.Running()) << read;
    EXPECT_EQ(Lines(read).size(), 3u) << read;
    const SorvinRun run = live.Wait();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.out).size(), 7u);
}

// A signal while exchanges run: the exchange under way ends, every record is
// whole, the device sees the connection end in order, and the status says
// which signal it was.
TEST(SorvinCli, SignalEndsTheRunAfterItsExchange) {
    const std::pair<int, int> cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const auto& [signal, status] : cases) {
        FakeDevice dev(kDeviceAddress, 0);
        dev.AnswerNumbered(std::vector<int>(100000, 0)).Start();
        LiveSorvin live(AtDevice(dev, "measure", {"--count", "100000", "--format", "csv"}));
        live.ReadLines(20, SorvinRun::kRunLimitMs);
        live.Signal(signal);
        const SorvinRun run = live.Wait();
        EXPECT_EQ(run.status, status) << signal;
        EXPECT_EQ(run.err, "") << signal;
        ExpectWholeRows(run.out);
        EXPECT_LT(Lines(run.out).size(), 100001u);
        dev.WaitScriptDone();
        EXPECT_TRUE(dev.SawEndOfStream()) << signal;
        EXPECT_FALSE(dev.SawReset()) << signal;
    }
}

// A signal while the next exchange waits for a reply still owed (the device
// never answered the first request): the wait ends there, and no second
// request goes out.
TEST(SorvinCli, SignalWhileAReplyIsOwedSendsNothingMore) {
    const std::pair<int, int> cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const auto& [signal, status] : cases) {
        // A signal sent only after the wait had ended (a machine under load)
        // tells nothing: the run is made again.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            FakeDevice dev(kDeviceAddress, 0);
            dev.ReadUntil("\r\n").WaitForPeerEnd().Start();
            LiveSorvin live(AtDevice(dev, "measure", {"--count", "2", "--format", "csv"}));
            // The header and the first record: the second exchange has begun.
            const std::string& read = live.ReadLines(2, SorvinRun::kRunLimitMs);
            ASSERT_NE(read.find(",timeout,"), std::string::npos) << read;
            const std::int64_t signalAt = MonotonicMilliseconds();
            live.Signal(signal);
            const SorvinRun run = live.Wait();
            EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
            if (StopCameAfterTheWait(dev, run.status, signalAt, attempt)) continue;
            EXPECT_EQ(run.status, status) << signal;
            EXPECT_EQ(Lines(run.out).size(), 2u) << run.out;
            EXPECT_EQ(dev.Received(), "SDO? 0x44f0,4LF\r\n") << signal;
            EXPECT_TRUE(dev.SawEndOfStream()) << signal;
            break;
        }
    }
}

// SIGINT in a run with --plot and --summary: the chart is written all the
// same, with the summary of the records written as its caption, which says
// that the run stopped early.
TEST(SorvinCli, ChartAndSummaryAfterAnInterrupt) {
    FakeDevice dev(kDeviceAddress, 0);
    dev.AnswerNumbered(std::vector<int>(100000, 0)).Start();
    TemporaryPath chart("interrupted.svg");
    LiveSorvin live(AtDevice(dev, "measure", {"--count", "100000", "--format", "csv",
                                              "--summary", "--plot", chart.Text()}));
    live.ReadLines(20, SorvinRun::kRunLimitMs);
    live.Signal(SIGINT);
    const SorvinRun run = live.Wait();
    EXPECT_EQ(run.status, 130);
    ExpectWholeRows(run.out);
    const std::size_t records = Lines(run.out).size() - 1;
    const std::string counts = std::to_string(records) + " exchanges: " + std::to_string(records) +
                               " answered, 0 misses, 0 errors";
    const std::string stopped =
        "stopped after " + std::to_string(records) + " of 100000: interrupted";
    EXPECT_EQ(run.err.rfind(stopped + "\n" + counts + "\n", 0), 0u) << run.err;
    const std::string svg = chart.Read();
    EXPECT_EQ(XmlElements(svg).at(0), "svg") << svg.substr(0, 200);
    EXPECT_NE(svg.find(">" + counts + "</text>"), std::string::npos);
    dev.WaitScriptDone();
    EXPECT_TRUE(dev.SawEndOfStream());
}

// What a terminal shows after a text: a carriage return goes back to the
// line's start and what follows overwrites it; trailing blanks are cut.
std::vector<std::string> Screen(const std::string& text) {
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (const char c : text) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            std::string& line = lines.back();
            if (column >= line.size()) line.resize(column + 1, ' ');
            line[column++] = c;
        }
    }
    for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

// On a terminal the progress line is drawn while the run goes on, never
// inside a record (standard output is the same terminal), and cleared at the
// end; the summary follows without being asked for.
TEST(SorvinCli, ProgressOnATerminalStaysOutOfTheRecords) {
    FakeDevice dev(kDeviceAddress, 0);
    dev.AnswerNumbered(std::vector<int>(30, 0)).Start();
    const SorvinRun run = RunOnTerminal(AtDevice(dev, "measure", {"--count", "30"}));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\r1 of 30, 0 misses, last R1, 0:0"), std::string::npos) << run.out;
    const std::vector<std::string> screen = Screen(run.out);
    ASSERT_EQ(screen.size(), 33u) << run.out;
    for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ(screen[i], "R" + std::to_string(i + 1));
    EXPECT_EQ(screen[30], "30 exchanges: 30 answered, 0 misses, 0 errors");
    EXPECT_EQ(screen[31], "readings: none numeric");
    EXPECT_EQ(screen[32].rfind("reply time: median ", 0), 0u) << screen[32];
    // Each line as written covers the whole line before it, one column short
    // of the width: no progress text is left over on the screen.
    EXPECT_NE(run.out.find("\r" + std::string(59, ' ') + "\r"), std::string::npos);
}

#else

// An interactive session in a console: commands typed, each reply shown as
// it comes, and the messages through WriteConsoleW, so that their umlauts
// come out right whatever the console's code page (UTF-8 bytes written to it
// show as "Zeilenl\u251C\u00F1nge" under code page 437).
TEST(SorvinCli, ConsoleSessionShowsRepliesAndUmlauts) {
    FakeDevice dev(kDeviceAddress, 0);
    dev.ReadUntil("\r\n")
        .Send("12.5\r\n")
        .ReadUntil("\r\n")
        .Send(std::string(16385, '9') + "\r\n")
        .Start();
    const std::wstring tooLong = L"Max. Zeilenl\u00E4nge \u00FCberschritten.";
    using Action = ConsoleStep::Action;
    const ConsoleRun run = RunSorvinInConsole(AtDevice(dev, "send", {"-"}),
                                              {{L"", Action::Type, L"SDO? 0x44f0,4LF\r"},
                                               {L"12.5", Action::Type, L"NOPE\r"},
                                               {tooLong, Action::CtrlC, L""}});
    EXPECT_EQ(run.status, 130);
    EXPECT_NE(run.screen.find(L"SDO? 0x44f0,4LF\n12.5\nNOPE\n\n" + tooLong), std::wstring::npos)
        << StringToUtf8(String(run.screen.begin(), run.screen.end()));
    EXPECT_NE(run.screen.find(tooLong), std::wstring::npos)
        << StringToUtf8(String(run.screen.begin(), run.screen.end()));
    EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
}

// Ctrl-C and Ctrl-Break in the console: the exchange under way ends, every
// value shown is whole, the device sees the connection end in order, status
// 130. Wine 8 gives no console event but Ctrl-C (GenerateConsoleCtrlEvent
// refuses Ctrl-Break there), nor a close event when the console window
// closes: those cases run on Windows only.
TEST(SorvinCli, ConsoleEventEndsTheRunAfterItsExchange) {
    using Action = ConsoleStep::Action;
    for (const Action action : {Action::CtrlC, Action::CtrlBreak}) {
        const int n = static_cast<int>(action);
        FakeDevice dev(kDeviceAddress, 0);
        dev.AnswerNumbered(std::vector<int>(100000, 0)).Start();
        const ConsoleRun run = RunSorvinInConsole(
            AtDevice(dev, "measure", {"--count", "100000"}), {{L"R20", action, L""}});
        if (run.eventRefused && action == Action::CtrlBreak && UnderWine()) {
            RecordProperty("CtrlBreak", "not given: Wine gives Ctrl-C only");
            continue;
        }
        EXPECT_FALSE(run.eventRefused) << n;
        EXPECT_EQ(run.status, 130) << n;
        // The values, whole, then the summary (the console is a terminal),
        // which says that the run stopped early: the progress line, drawn on
        // the same console, left nothing behind.
        const std::string screen = StringToUtf8(String(run.screen.begin(), run.screen.end()));
        ASSERT_FALSE(screen.empty()) << n;
        const std::vector<std::string> lines = Lines(screen);
        std::size_t i = 0;
        while (i < lines.size() && std::regex_match(lines[i], std::regex("R[0-9]+"))) ++i;
        ASSERT_LT(i + 1, lines.size()) << screen;
        EXPECT_EQ(lines[i], "stopped after " + std::to_string(i) + " of 100000: interrupted")
            << screen;
        EXPECT_TRUE(std::regex_match(lines[i + 1], std::regex(std::to_string(i) + " exchanges: " +
                                                              std::to_string(i) + " answered, .*")))
            << screen;
        EXPECT_EQ(lines.size(), i + 4) << screen;
        dev.WaitScriptDone();
        EXPECT_TRUE(dev.SawEndOfStream()) << n;
        EXPECT_FALSE(dev.SawReset()) << n;
    }
}

// Ctrl-C while the next exchange waits for a reply still owed: no second
// request goes out. The wait runs from 0.1 s to 1 s after the first request;
// the Ctrl-C goes 0.4 s after the fake device got it (Wine's console can show
// the first record too late to go by). When the record shows the Ctrl-C
// outside the wait (a machine under load: no timeout record on the screen,
// the second request before the Ctrl-C, or the run ended by itself), the run
// is made again, at most three times, the third checked whatever its record.
TEST(SorvinCli, CtrlCWhileAReplyIsOwedSendsNothingMore) {
    const std::string request = "SDO? 0x44f0,4LF\r\n";
    for (int attempt = 1; attempt <= 3; ++attempt) {
        FakeDevice dev(kDeviceAddress, 0);
        dev.ReadUntil("\r\n").WaitForPeerEnd().Start();
        ConsoleStep ctrlC{L"", ConsoleStep::Action::CtrlC, L""};
        ctrlC.ready = [&] {
            const std::int64_t came = dev.ReceivedAtMs(request.size());
            return came >= 0 && MonotonicMilliseconds() >= came + 400;
        };
        const ConsoleRun run = RunSorvinInConsole(
            AtDevice(dev, "measure", {"--count", "2", "--format", "csv"}), {ctrlC});
        EXPECT_FALSE(run.eventRefused);
        EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
        const bool firstEnded = run.screen.find(L",timeout,") != std::wstring::npos;
        if (!firstEnded && attempt < 3) {
            std::printf("attempt %d: the Ctrl-C came before the first exchange had ended (a "
                        "loaded machine): the run is made again\n",
                        attempt);
            continue;
        }
        if (!run.eventsAtMs.empty() &&
            StopCameAfterTheWait(dev, run.status, run.eventsAtMs.front(), attempt))
            continue;
        EXPECT_TRUE(firstEnded) << StringToUtf8(String(run.screen.begin(), run.screen.end()));
        EXPECT_EQ(run.status, 130);
        EXPECT_EQ(dev.Received(), request);
        EXPECT_TRUE(dev.SawEndOfStream());
        RecordProperty("attempts", attempt);
        break;
    }
}

#endif

}  // namespace
