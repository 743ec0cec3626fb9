// The simulator as its users meet it: started as a process, talked to on
// 127.0.0.x:55000 by plain socket clients. Every wait here is bounded; the
// limits are generous, as they only tell a hang from an answer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DeviceProcess.h"
#include "Resolver.h"
#include "Socket.h"
#include "SocketTools.h"
#include "SocketWait.h"
#include "SysUtils.h"
#include "TestAddresses.h"

namespace {

using test_address::Address;
using test_address::kSimulator;

constexpr std::uint16_t kPort = 55000;
constexpr int kAnswerLimitMs = 3000;  // a reply that takes longer is missing
constexpr char kMeasure[] = "SDO? 0x44f0,4LF\r\n";
constexpr char kZeroing[] = "SDO 0x4410,4,0LF\r\n";

// A plain client: sends bytes, reads lines, with every wait bounded.
class Client {
public:
    explicit Client(const std::string& address) {
        const sock::Result made = sock::OpenTcp();
        if (!made.ok()) throw std::runtime_error("client: no socket");
        socket_ = made.value;
        const auto parsed = ParseDottedIPv4(String(address.begin(), address.end()));
        if (sock::Connect(socket_, {*parsed, kPort}) != 0)
            throw std::runtime_error("client: cannot connect to " + address);
    }
    ~Client() { sock::Close(socket_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    sock::Handle Handle() const { return socket_; }

    void Send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const sock::Result r = sock::Send(socket_, bytes.data() + sent, bytes.size() - sent);
            if (!r.ok()) throw std::runtime_error("client: send failed");
            sent += static_cast<std::size_t>(r.value);
        }
    }

    // The next line without its CR LF, or nullopt when none came within
    // limitMs or the stream ended.
    std::optional<std::string> ReadLine(int limitMs = kAnswerLimitMs) {
        const std::int64_t deadline = MonotonicMilliseconds() + limitMs;
        for (;;) {
            const auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            if (!ReceiveSome(deadline)) return std::nullopt;
        }
    }

    // True when the peer ends the connection (in order or by a reset)
    // within limitMs; what comes before that is dropped.
    bool SeesEndWithin(int limitMs) {
        const std::int64_t deadline = MonotonicMilliseconds() + limitMs;
        while (ReceiveSome(deadline)) buffer_.clear();
        return ended_;
    }
    // After SeesEndWithin: true when the end was orderly, not a reset.
    bool EndedInOrder() const { return ended_ && !reset_; }

private:
    bool ReceiveSome(std::int64_t deadline) {
        if (ended_) return false;
        const std::int64_t left = deadline - MonotonicMilliseconds();
        if (left <= 0 || simwait::WaitFor(socket_, simwait::Ready::ToReceive,
                                          static_cast<int>(left)) != 0)
            return false;
        char chunk[65536];
        const sock::Result r = sock::Receive(socket_, chunk, sizeof chunk);
        if (!r.ok() || r.value == 0) {
            ended_ = true;
            reset_ = !r.ok();
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(r.value));
        return true;
    }

    sock::Handle socket_ = sock::kInvalidHandle;
    std::string buffer_;
    bool ended_ = false;
    bool reset_ = false;
};

bool LooksLikeAReading(const std::optional<std::string>& line) {
    return line && !line->empty() && line->find_first_not_of("-0123456789.") == std::string::npos;
}

// A client that the simulator serves: where it takes one connection at a
// time, it may not yet have noticed that the last one left, so this tries
// again a bounded number of times.
std::unique_ptr<Client> ServedClient(const std::string& address) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        auto client = std::make_unique<Client>(address);
        client->Send(kZeroing);
        if (client->ReadLine() == "0") return client;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

}  // namespace

TEST(DeviceSim, AnswersBothCommandsAndAnythingElse) {
    DeviceProcess sim(Address(kSimulator, 0), kPort);
    Client client(Address(kSimulator, 0));
    client.Send(kMeasure);
    EXPECT_TRUE(LooksLikeAReading(client.ReadLine()));
    client.Send(kZeroing);
    EXPECT_EQ(client.ReadLine(), "0");
    client.Send("*IDN?\n");
    EXPECT_EQ(client.ReadLine(), "E1");
}

// The log never holds up a reply: with its output in a pipe that nobody
// reads (full after some 1,300 lines), every request is still answered.
TEST(DeviceSim, AnswersWhileNobodyReadsItsOutput) {
    DeviceProcess sim(Address(kSimulator, 1), kPort, "normal", {},
                      DeviceProcess::Output::UnreadPipe);
    Client client(Address(kSimulator, 1));
    constexpr int kRequests = 3000;  // more than twice as many as the old fault allowed
    for (int i = 0; i < kRequests; ++i) {
        client.Send(kMeasure);
        ASSERT_TRUE(LooksLikeAReading(client.ReadLine())) << "no reply to request " << i + 1;
    }
}

// A client that sends and never reads: the simulator's send blocks, and
// --max-seconds must end it all the same.
TEST(DeviceSim, MaxSecondsHoldsWhileASendIsBlocked) {
    constexpr int kMaxSeconds = 2;
    DeviceProcess sim(Address(kSimulator, 2), kPort, "long-line",
                      {"--max-seconds", std::to_string(kMaxSeconds)});
    Client client(Address(kSimulator, 2));
    ASSERT_EQ(simwait::SetNonBlocking(client.Handle()), 0);
    // Each one-byte request costs a 16 KiB reply: sending stops once both
    // sides' buffers are full (bounded to 10 MB).
    const std::string requests(4096, '\n');
    std::size_t sent = 0;
    while (sent < 10'000'000) {
        const sock::Result r = sock::Send(client.Handle(), requests.data(), requests.size());
        if (r.ok()) {
            sent += static_cast<std::size_t>(r.value);
        } else if (r.error != sock::error::kWouldBlock ||
                   simwait::WaitFor(client.Handle(), simwait::Ready::ToSend, 500) != 0) {
            break;
        }
    }
    EXPECT_TRUE(sim.EndsWithin((kMaxSeconds + 5) * 1000)) << sent << " bytes sent";
}

TEST(DeviceSim, ServesSeveralClientsAtOnceEachOnItsOwn) {
    DeviceProcess sim(Address(kSimulator, 3), kPort);
    Client first(Address(kSimulator, 3));
    Client second(Address(kSimulator, 3));
    second.Send(kZeroing);
    EXPECT_EQ(second.ReadLine(), "0");
    first.Send("SDO? 0x44f0");  // half a line holds up nobody else
    Client third(Address(kSimulator, 3));
    third.Send(kMeasure);
    EXPECT_TRUE(LooksLikeAReading(third.ReadLine()));
    first.Send(",4LF\r\n");
    EXPECT_TRUE(LooksLikeAReading(first.ReadLine()));
    EXPECT_FALSE(second.ReadLine(200)) << "one reply per request only";
}

// Beyond the limit a connection is accepted and ended in order at once, and
// a place comes free when a client leaves. The refused client's request is
// often there before the end, and is taken before the close, which would
// otherwise send a reset.
TEST(DeviceSim, RefusesConnectionsBeyondItsLimit) {
    struct Case {
        std::string address;
        std::vector<std::string> options;
        int served;
    } cases[] = {
        {Address(kSimulator, 4), {}, 8},
        {Address(kSimulator, 5), {"--max-clients", "2"}, 2},
        {Address(kSimulator, 6), {"--single-client"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        DeviceProcess sim(c.address, kPort, "normal", c.options);
        std::vector<std::unique_ptr<Client>> open;
        for (int i = 0; i < c.served; ++i) {
            open.push_back(ServedClient(c.address));
            ASSERT_TRUE(open.back()) << "client " << i + 1 << " is not served";
        }
        for (int attempt = 0; attempt < 10; ++attempt) {
            Client refused(c.address);
            refused.Send(kZeroing);
            EXPECT_TRUE(refused.SeesEndWithin(kAnswerLimitMs)) << "attempt " << attempt;
            EXPECT_TRUE(refused.EndedInOrder()) << "attempt " << attempt << ": a reset";
        }
        open.front()->Send(kMeasure);
        EXPECT_TRUE(LooksLikeAReading(open.front()->ReadLine())) << "the first client lost";
        open.front().reset();
        EXPECT_TRUE(ServedClient(c.address)) << "no place came free";
    }
}

TEST(DeviceSim, IdleSecondsClosesAConnectionThatHoldsHalfALine) {
    DeviceProcess sim(Address(kSimulator, 7), kPort, "normal", {"--idle-seconds", "1"});
    Client idle(Address(kSimulator, 7));
    idle.Send("SDO? 0x44");
    EXPECT_TRUE(idle.SeesEndWithin(5000));
    Client next(Address(kSimulator, 7));
    next.Send(kZeroing);
    EXPECT_EQ(next.ReadLine(), "0");
}

// late-every=3:MS: only the third reply waits; the ones around it do not.
// The delay is far longer than the bound for "not yet".
TEST(DeviceSim, LateEveryDelaysOnlyEveryNthReply) {
    DeviceProcess sim(Address(kSimulator, 8), kPort, "late-every=3:2500");
    Client client(Address(kSimulator, 8));
    for (int n = 1; n <= 2; ++n) {
        client.Send(kZeroing);
        EXPECT_EQ(client.ReadLine(), "0") << "request " << n;
    }
    client.Send(kZeroing);
    EXPECT_FALSE(client.ReadLine(300)) << "the third reply came early";
    EXPECT_EQ(client.ReadLine(5000), "0");
    client.Send(kMeasure);
    EXPECT_TRUE(LooksLikeAReading(client.ReadLine()));
}

TEST(DeviceSim, RefusesToStartWithBadOptions) {
    const std::vector<std::vector<std::string>> bad = {
        {"--idle-seconds", "0"},  {"--idle-seconds", "x"}, {"--max-clients", "0"},
        {"--max-clients", "-1"},  {"--max-seconds", "1s"}, {"--frobnicate", "1"},
        {"--idle-seconds"},       {"--seed", "-1"},         {"--seed", "4294967296"},
        {"--seed", " 5"},         {"--seed", "+5"},
        {"--mode", "silent"},  // a second --mode
        {"--max-seconds", "5", "--max-seconds", "6"},
        {"--single-client", "--max-clients", "2"}, {"--max-clients", "2", "--single-client"},
        {"--single-client", "--single-client"},
        {"--script", "no_such_file.json"},
    };
    for (const auto& options : bad) {
        EXPECT_THROW(DeviceProcess(Address(kSimulator, 9), kPort, "normal", options),
                     std::runtime_error)
            << options.front();
    }
    EXPECT_THROW(DeviceProcess(Address(kSimulator, 9), kPort, "late-every=0:150"),
                 std::runtime_error);
}

namespace {

using test_address::kSimulatorMore;

// A script in a file of its own for one test, removed with the object.
class ScriptFile {
public:
    ScriptFile(const std::string& name, const std::string& json)
        : path_(std::filesystem::temp_directory_path() / ("device_sim_" + name + ".json")) {
        std::ofstream(path_, std::ios::binary) << json;
    }
    ~ScriptFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    std::string Path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

}  // namespace

// The script answers the first requests of each connection; later ones get
// the mode's answer (here two lines each).
TEST(DeviceSim, ScriptAnswersTheFirstRequestsOfEachConnection) {
    const ScriptFile script("each_connection", R"([
        {"action": "silent"},
        {"reply": "R2", "then": {"delay_ms": 50, "raw": "58 32 0a"}},
        {"delay_ms": 300}
    ])");
    DeviceProcess sim(Address(kSimulatorMore, 0), kPort, "two-lines", {"--script", script.Path()});
    for (int connection = 1; connection <= 2; ++connection) {
        SCOPED_TRACE(connection);
        Client client(Address(kSimulatorMore, 0));
        client.Send(kZeroing);
        EXPECT_FALSE(client.ReadLine(200)) << "the first request is not answered";
        client.Send(kZeroing);
        EXPECT_EQ(client.ReadLine(), "R2");
        EXPECT_EQ(client.ReadLine(), "X2");
        client.Send(kZeroing);
        EXPECT_FALSE(client.ReadLine(150)) << "the third reply came early";
        EXPECT_EQ(client.ReadLine(), "0");
        client.Send(kZeroing);
        EXPECT_EQ(client.ReadLine(), "0");
        EXPECT_EQ(client.ReadLine(), "E2");
    }
}

// "Close (or reset) after three replies", with an entry that repeats.
TEST(DeviceSim, ScriptCanEndTheConnection) {
    for (const char* action : {"close", "reset"}) {
        SCOPED_TRACE(action);
        const ScriptFile script(std::string("ends_") + action,
                                std::string(R"([{"repeat": 3}, {"action": ")") + action + "\"}]");
        DeviceProcess sim(Address(kSimulatorMore, 1), kPort, "normal",
                          {"--script", script.Path()});
        Client client(Address(kSimulatorMore, 1));
        for (int n = 1; n <= 3; ++n) {
            client.Send(kZeroing);
            EXPECT_EQ(client.ReadLine(), "0") << "request " << n;
        }
        client.Send(kZeroing);
        EXPECT_TRUE(client.SeesEndWithin(kAnswerLimitMs));
    }
}

// The same seed gives the same readings, run after run.
TEST(DeviceSim, SeedRepeatsTheReadings) {
    auto readings = [](const std::string& seed) {
        DeviceProcess sim(Address(kSimulatorMore, 2), kPort, "normal", {"--seed", seed});
        Client client(Address(kSimulatorMore, 2));
        std::vector<std::optional<std::string>> out;
        for (int i = 0; i < 5; ++i) {
            client.Send(kMeasure);
            out.push_back(client.ReadLine());
            EXPECT_TRUE(LooksLikeAReading(out.back()));
        }
        return out;
    };
    const auto first = readings("42");
    EXPECT_EQ(readings("42"), first);
    EXPECT_NE(readings("43"), first);
}
