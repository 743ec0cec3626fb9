// The simulator's ends as a POSIX program sees them: its exit status and
// what it wrote, after SIGTERM or SIGINT and after wrong usage. Its output
// goes to pipes read once it has ended (the few lines fit in a pipe).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BuiltProgram.h"
#include "ChildProcess.h"
#include "Resolver.h"
#include "Socket.h"
#include "SocketTools.h"
#include "SocketWait.h"
#include "SysUtils.h"
#include "TestAddresses.h"

namespace {

using test_address::Address;
using test_address::kSimulatorMore;

constexpr std::uint16_t kPort = 55000;
constexpr int kLimitMs = 5000;

// device_sim with its input empty and its output and errors captured.
ChildProcess::Options Captured() {
    ChildProcess::Options streams;
    streams.input = ChildProcess::Stream::Dropped;
    streams.output = ChildProcess::Stream::Captured;
    streams.errors = ChildProcess::Stream::Captured;
    return streams;
}

sock::Handle Connect(const std::string& address) {
    const sock::Result made = sock::OpenTcp();
    const auto parsed = ParseDottedIPv4(String(address.begin(), address.end()));
    if (!made.ok() || sock::Connect(made.value, {*parsed, kPort}) != 0)
        throw std::runtime_error("cannot connect to " + address);
    return made.value;
}

// Bytes until text has come or the peer ends the stream (nullopt on a
// reset or past limitMs); an empty text waits for the end alone.
std::optional<std::string> ReadUntil(sock::Handle socket, const std::string& text, int limitMs) {
    const std::int64_t until = MonotonicMilliseconds() + limitMs;
    std::string got;
    while (text.empty() || got.find(text) == std::string::npos) {
        const std::int64_t left = until - MonotonicMilliseconds();
        if (left <= 0 || simwait::WaitFor(socket, simwait::Ready::ToReceive,
                                          static_cast<int>(left)) != 0)
            return std::nullopt;
        char chunk[4096];
        const sock::Result r = sock::Receive(socket, chunk, sizeof chunk);
        if (!r.ok()) return std::nullopt;
        if (r.value == 0) return got;
        got.append(chunk, static_cast<std::size_t>(r.value));
    }
    return got;
}

// Bytes until the peer ends the stream; nullopt on a reset or when the end
// does not come within limitMs.
std::optional<std::string> ReadToEnd(sock::Handle socket, int limitMs) {
    return ReadUntil(socket, "", limitMs);
}

// One client served: a zeroing sent, its "0" read, the client's end sent.
void ServeOne(const std::string& address) {
    const sock::Handle client = Connect(address);
    const char zeroing[] = "SDO 0x4410,4,0LF\r\n";
    sock::Send(client, zeroing, sizeof zeroing - 1);
    sock::ShutdownSend(client);
    EXPECT_EQ(ReadToEnd(client, kLimitMs), "0\r\n");
    sock::Close(client);
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

bool Listens(const std::string& address) {
    const sock::Result made = sock::OpenTcp();
    const auto parsed = ParseDottedIPv4(String(address.begin(), address.end()));
    const bool connected = made.ok() && sock::Connect(made.value, {*parsed, kPort}) == 0;
    sock::Close(made.value);
    return connected;
}

// Each probe is a connection that ends its stream at once; the wait returns
// when the simulator has ended the last probe's in turn, so no probe is
// still open in the simulator when the test goes on.
void WaitUntilListening(const std::string& address) {
    const std::int64_t until = MonotonicMilliseconds() + kLimitMs;
    for (;;) {
        const sock::Result made = sock::OpenTcp();
        const auto parsed = ParseDottedIPv4(String(address.begin(), address.end()));
        if (made.ok() && sock::Connect(made.value, {*parsed, kPort}) == 0) {
            sock::ShutdownSend(made.value);
            const bool ended = ReadToEnd(made.value, kLimitMs) == "";
            sock::Close(made.value);
            if (!ended) throw std::runtime_error("the simulator did not end the probe");
            return;
        }
        sock::Close(made.value);
        if (MonotonicMilliseconds() > until) throw std::runtime_error("not listening");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}


}  // namespace

// SIGTERM or SIGINT right after three clients were served and while a fourth
// is connected: every line of the log's queue is written, the client still
// connected sees an orderly end, and the status is 0.
TEST(DeviceSimStop, SignalEndsInOrderWithTheWholeLog) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const std::string address = Address(kSimulatorMore, 3);
        ChildProcess sim(BuiltProgram("tools/device_sim"),
                         {"--address", address, "--port", std::to_string(kPort), "--max-seconds",
                          "60"},
                         Captured());
        WaitUntilListening(address);
        for (int i = 0; i < 3; ++i) ServeOne(address);
        // The open client is answered once before the signal: the simulator
        // serves it then.
        const sock::Handle open = Connect(address);
        const char zeroing[] = "SDO 0x4410,4,0LF\r\n";
        sock::Send(open, zeroing, sizeof zeroing - 1);
        ASSERT_EQ(ReadUntil(open, "\r\n", kLimitMs), "0\r\n");
        sim.Signal(signal);
        EXPECT_EQ(ReadToEnd(open, kLimitMs), "") << "the open connection is not ended in order";
        sock::Close(open);
        EXPECT_EQ(sim.ExitStatusWithin(kLimitMs), 0);
        const std::string log = sim.CapturedOutput();
        EXPECT_EQ(Count(log, " client connected"), 5u) << log;  // the probes count too
        EXPECT_EQ(Count(log, "\"SDO 0x4410,4,0LF\" -> \"0\\x0D\\x0A\""), 4u) << log;
        EXPECT_EQ(Count(log, " client gone"), 5u) << log;
        EXPECT_EQ(Count(log, " the simulator stops: connection closed"), 1u) << log;
        const char* const last = signal == SIGTERM ? "stopped by SIGTERM\n" : "stopped by SIGINT\n";
        EXPECT_TRUE(log.size() > 20 && log.ends_with(last)) << log;
    }
}

// A script that cannot be used: one line naming the file and the entry,
// status 2, and nothing listens.
TEST(DeviceSimStop, AWrongScriptIsWrongUsage) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::filesystem::path bad = folder / "device_sim_wrong_entry.json";
    std::ofstream(bad) << R"([{"reply": "R1"}, {"delay_ms": "late"}])";
    struct Case {
        std::string path;
        std::string problem;
    } cases[] = {
        {bad.string(), "entry 2: \"delay_ms\" must be a whole number from 0 to 600000"},
        {(folder / "device_sim_no_such_script.json").string(), "cannot be read"},
        {folder.string(), "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string address = Address(kSimulatorMore, 4);
        ChildProcess sim(BuiltProgram("tools/device_sim"),
                         {"--address", address, "--port", std::to_string(kPort), "--script",
                          c.path},
                         Captured());
        EXPECT_EQ(sim.ExitStatusWithin(kLimitMs), 2);
        EXPECT_EQ(sim.CapturedErrors(), "device_sim: --script " + c.path + ": " + c.problem +
                                            " (see device_sim --help)\n");
        EXPECT_EQ(sim.CapturedOutput(), "");
        EXPECT_FALSE(Listens(address));
    }
    std::filesystem::remove(bad);
}

// Wrong usage is one line on standard error that names the problem and
// points to --help, status 2, with nothing listening; --help gives the whole
// text on standard output.
TEST(DeviceSimStop, WrongUsageIsOneLine) {
    const std::string address = Address(kSimulatorMore, 5);
    struct Case {
        std::vector<std::string> arguments;
        std::string problem;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--seed", " 5"}, "--seed takes a whole number from 0 to 4294967295, not \" 5\""},
        {{"--seed", "+5"}, "--seed takes a whole number from 0 to 4294967295, not \"+5\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        std::vector<std::string> arguments = {"--address", address, "--port",
                                              std::to_string(kPort), "--max-seconds", "5"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ChildProcess sim(BuiltProgram("tools/device_sim"), arguments, Captured());
        EXPECT_EQ(sim.ExitStatusWithin(kLimitMs), 2);
        EXPECT_EQ(sim.CapturedErrors(), "device_sim: " + c.problem + " (see device_sim --help)\n");
        EXPECT_EQ(sim.CapturedOutput(), "");
        EXPECT_FALSE(Listens(address));
    }
    ChildProcess help(BuiltProgram("tools/device_sim"), {"--help"}, Captured());
    EXPECT_EQ(help.ExitStatusWithin(kLimitMs), 0);
    EXPECT_EQ(help.CapturedErrors(), "");
    const std::string text = help.CapturedOutput();
    EXPECT_TRUE(text.starts_with("usage: device_sim ")) << text;
    EXPECT_NE(text.find("--script FILE"), std::string::npos) << text;
}
