// sorvin end to end: the program of this build, run as a process against the
// device simulator on 127.0.0.x:55000 (natively, and sorvin.exe under Wine).
// Its output in each format, its exit statuses, a miss, a failed connection,
// a link that fails, and wrong usage that sends nothing.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceLink.h"
#include "DeviceProcess.h"
#include "FakeDevice.h"
#include "Resolver.h"
#include "RunSorvin.h"
#include "Socket.h"
#include "SocketTools.h"
#include "TestAddresses.h"

namespace {

std::string Address(int n) { return test_address::Address(test_address::kSorvin, n); }

const std::string kReading = "-?[0-9]+\\.[0-9]{4}";
const std::string kTimestamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z";
const std::string kDuration = "[0-9]+\\.[0-9]{3}";
const std::string kZeroingRefused = StringToUtf8(device::kZeroingRefused) + "\n";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Repeated(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

TEST(Sorvin, MeasuresInEachFormat) {
    DeviceProcess simulator(Address(0), device::kDevicePort);
    const struct {
        const char* format;
        std::vector<std::string> lines;  // patterns
    } cases[] = {
        {"text", {kReading, kReading, kReading}},
        {"csv",
         {"timestamp,duration_ms,reply", kTimestamp + "," + kDuration + "," + kReading,
          kTimestamp + "," + kDuration + "," + kReading,
          kTimestamp + "," + kDuration + "," + kReading}},
        {"json", std::vector<std::string>(3, "\\{\"timestamp\":\"" + kTimestamp +
                                                 "\",\"duration_ms\":" + kDuration +
                                                 ",\"reply\":\"" + kReading + "\"\\}")},
    };
    for (const auto& c : cases) {
        const SorvinRun run =
            RunSorvin({"measure", Address(0), "--count", "3", "--format", c.format});
        EXPECT_EQ(run.status, 0) << c.format << ": " << run.err;
        EXPECT_EQ(run.err, "") << c.format;
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), c.lines.size()) << c.format << ": " << run.out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_TRUE(std::regex_match(lines[i], std::regex(c.lines[i])))
                << c.format << ": " << lines[i];
        }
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
TEST(Sorvin, IntervalSpacesTheExchanges) {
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
TEST(Sorvin, ZeroAndSendAndTheirStatuses) {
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

// Replies 300 ms late: each exchange ends on its deadline with an empty
// value, and a late reply never fills a later row.
TEST(Sorvin, LateRepliesAreMisses) {
    DeviceProcess simulator(Address(7), device::kDevicePort, "delay=300");
    const SorvinRun run = RunSorvin({"measure", Address(7), "--count", "3", "--format", "csv"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(kTimestamp + "," + kDuration + ",")))
            << lines[i];
    }
}

// A device that never answers the first request and answers every later one
// at once, "R<k>" for its k-th answer: one empty record, then each its own
// reply, back to back.
TEST(Sorvin, OneLostReplyCostsOneRecord) {
    FakeDevice fake(Address(13), device::kDevicePort);
    fake.ReadUntil("\r\n").AnswerNumbered(std::vector<int>(5, 0));
    fake.Start();
    const SorvinRun run = RunSorvin({"measure", Address(13), "--count", "6", "--interval", "0"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "\nR1\nR2\nR3\nR4\nR5\n");
    EXPECT_TRUE(fake.WaitScriptDone()) << fake.Failure();
}

TEST(Sorvin, NobodyListeningIsConnectionFailed) {
    for (const char* command : {"measure", "zero"}) {
        const SorvinRun run = RunSorvin({command, Address(8)});
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, ">connection failed<\n");
    }
}

// The link's error ends the run: its message on one line, status 1.
TEST(Sorvin, LinkFailureEndsTheRunWithItsMessage) {
    {
        DeviceProcess simulator(Address(9), device::kDevicePort, "close");
        const SorvinRun run = RunSorvin({"measure", Address(9), "--count", "3"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "Die Verbindung wurde erfolgreich geschlossen.\n");
    }
    DeviceProcess simulator(Address(10), device::kDevicePort, "reset");
    const SorvinRun run = RunSorvin({"measure", Address(10), "--count", "3"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string reset =
        "Socket-Fehler # 10054Die Verbindung wurde von Peer zur\xC3\xBC"
        "ckgesetzt.\n";
    // The reset comes while the reading waits, so the receive the connection
    // keeps posted reports it as a reset under Wine as on Windows.
    EXPECT_EQ(run.err, reset);
}

// A listener of the test's own stands where the device would be: once each
// program has ended, any connection it made would wait there to be accepted.
TEST(Sorvin, WrongUsageIsStatus2AndSendsNothing) {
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
        {"measure"},
        {"measure", a, "--verbose"},
        {"measure", a, "--count", "0"},
        {"measure", a, "--count", "-3"},
        {"measure", a, "--interval", "3600001"},
        {"measure", a, "--format", "xml"},
        {"send", a},
        {"send", a, "SDO? 0x44f0,4LF\nSDO 0x4410,4,0LF"},
        {"measure", ""},
        {"measure", a + "\t"},
        {"measure", a + "\x01"},
        {"measure", a + ":55000"},
        {"calibrate", a},
    };
    for (const auto& arguments : cases) {
        const SorvinRun run = RunSorvin(arguments);
        std::string shown;
        for (const std::string& argument : arguments)
            shown.append("[").append(argument).append("]");
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(run.out, "") << shown;
        EXPECT_TRUE(
            std::regex_match(run.err, std::regex("sorvin: [^\n]+ \\(see sorvin --help\\)\n")))
            << shown << run.err;
    }
    const sock::Result accepted = sock::AcceptWithin(listener, 1);
    EXPECT_EQ(accepted.error, sock::error::kTimedOut);
    if (accepted.ok()) sock::Close(accepted.value);
    sock::Close(listener);
}

TEST(Sorvin, HelpGoesToStandardOutput) {
    const SorvinRun run = RunSorvin({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("usage: sorvin measure ADDRESS [OPTIONS]\n", 0), 0u) << run.out;
}

}  // namespace
