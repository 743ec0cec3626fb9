// The device link against the scripted fake device on loopback, port 55000:
// connecting (trim, one connection, a retry after a failed attempt), the
// exchange's trimmed results, a lost reply, the zeroing rule and the release.
// The ways a device can misbehave are the fault suite's, which runs through
// the link too.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DeviceLink.h"
#include "FakeDevice.h"
#include "LinkProbe.h"
#include "IdException.h"
#include "TestAddresses.h"

namespace {

std::string Address(int n) { return test_address::Address(test_address::kDeviceLink, n); }

String Text(const std::string& utf8) { return Utf8ToString(utf8); }

std::string ConnectFailure(TIdTCPClient*& connection, TIdTCPClient& client, const String& address) {
    try {
        device::Connect(connection, client, address);
        return "connected";
    } catch (const Exception& e) {
        return StringToUtf8(e.Message());
    }
}

TEST(DeviceLink, ConnectsToTheTrimmedAddressOnTheDevicePortAndSendsNothing) {
    for (const char* around : {"", "  ", " \t", "\r\n"}) {
        FakeDevice dev(Address(0), device::kDevicePort);
        dev.WaitForPeerEnd();
        dev.Start();
        auto* client = new TIdTCPClient(nullptr);  // the release destroys it
        TIdTCPClient* connection = nullptr;
        device::Connect(connection, *client, Text(around + Address(0) + around));
        EXPECT_EQ(connection, client);
        EXPECT_TRUE(client->Connected());
        EXPECT_EQ(client->Host(), Text(Address(0)));
        EXPECT_EQ(client->Port(), 55000);
        device::Release(connection);
        EXPECT_EQ(connection, nullptr);
        ASSERT_TRUE(dev.WaitScriptDone()) << dev.Failure();
        EXPECT_TRUE(dev.SawEndOfStream());
        EXPECT_EQ(dev.Received(), "");
    }
}

// Nobody listens, or there is no address at all: the one message, and the
// field empty again, so that a later press may try once more.
TEST(DeviceLink, FailedAttemptIsConnectionFailedAndMayBeRetried) {
    TIdTCPClient client(nullptr);
    TIdTCPClient* connection = nullptr;
    for (const String& address : {String(u""), String(u" \t "), Text(Address(1))}) {
        EXPECT_EQ(ConnectFailure(connection, client, address), ">connection failed<");
        EXPECT_EQ(connection, nullptr);
        EXPECT_EQ(client.Socket(), nullptr);
        EXPECT_EQ(Receive(connection, u"SDO? 0x44f0,4LF"), u"");
    }
    FakeDevice dev(Address(1), device::kDevicePort);
    dev.ReadUntil("\r\n").Send("12.5\r\n");
    dev.Start();
    EXPECT_EQ(ConnectFailure(connection, client, Text(Address(1))), "connected");
    EXPECT_EQ(Receive(connection, String(device::kMeasureCommand)), u"12.5");
    EXPECT_EQ(dev.Received(), "SDO? 0x44f0,4LF\r\n");
}

// Nobody listens at the other address, and the empty one cannot connect: an
// attempt would fail.
TEST(DeviceLink, OnceConnectedConnectDoesNothing) {
    FakeDevice dev(Address(2), device::kDevicePort);
    dev.WaitForPeerEnd();
    dev.Start();
    auto* client = new TIdTCPClient(nullptr);
    TIdTCPClient* connection = nullptr;
    device::Connect(connection, *client, Text(Address(2)));
    TIdIOHandlerStack* handler = client->Socket();
    for (const String& address : {Text(Address(2)), Text(Address(3)), String(u"")}) {
        EXPECT_NO_THROW(device::Connect(connection, *client, address));
        EXPECT_EQ(connection, client);
        EXPECT_EQ(client->Socket(), handler);
        EXPECT_TRUE(client->Connected());
        EXPECT_EQ(client->Host(), Text(Address(2)));
    }
    device::Release(connection);
    ASSERT_TRUE(dev.WaitScriptDone()) << dev.Failure();
    EXPECT_EQ(dev.Accepted(), 1);
    EXPECT_EQ(dev.Received(), "");
}

TEST(DeviceLink, WithoutAConnectionTheExchangeIsEmptyAndSendsNothing) {
    FakeDevice dev(Address(4), device::kDevicePort);
    dev.Start();
    TIdTCPClient client(nullptr);
    EXPECT_EQ(Receive(nullptr, String(device::kZeroingCommand)), u"");
    EXPECT_EQ(dev.Accepted(), 0);
    EXPECT_EQ(dev.Received(), "");
}

// One connection, one reply per request: each comes back trimmed of what
// is at or below U+0020 at its ends, and of nothing else.
TEST(DeviceLink, ExchangeSendsTheCommandAndTrimsTheReply) {
    const struct {
        std::string reply;
        String text;
    } cases[] = {
        {"0\r\n", u"0"},
        {"  0\t\n", u"0"},
        {"0\r\r\n", u"0"},
        {"\r\n", u""},
        {"\x01 -1.5 mV \x1F\n", u"-1.5 mV"},
        {"\xC4"
         " 0 "
         "\xC4\r\n",
         u"\uFFFD 0 \uFFFD"},
    };
    FakeDevice dev(Address(5), device::kDevicePort);
    std::string requests;
    for (const auto& c : cases) {
        dev.ReadUntil("\r\n").Send(c.reply);
        requests += "SDO 0x4410,4,0LF\r\n";
    }
    dev.Start();
    TIdTCPClient client(nullptr);
    TIdTCPClient* connection = nullptr;
    device::Connect(connection, client, Text(Address(5)));
    for (const auto& c : cases) {
        EXPECT_EQ(Receive(connection, String(device::kZeroingCommand)), c.text) << c.reply;
    }
    ASSERT_TRUE(dev.WaitScriptDone()) << dev.Failure();
    EXPECT_EQ(dev.Received(), requests);
}

// A device that never answers one request (it ignored it, or lost it) and
// answers every later one at once, "R<k>" for its k-th answer. Whatever the
// pace of the exchanges, one reading is empty; the next waits for the lost
// reply until a second after the empty one began, then gets its own, and so
// does every one after it. No value answers another request.
TEST(DeviceLink, OneLostReplyCostsASecondNotTheLink) {
    constexpr int kExchanges = 8;
    std::vector<std::string> expected{""};
    for (int k = 1; k < kExchanges; ++k) expected.push_back("R" + std::to_string(k));
    for (const int paceMs : {0, 250, 600}) {
        FakeDevice dev("127.0.0.1", 0);
        dev.ReadUntil("\r\n").AnswerNumbered(std::vector<int>(kExchanges - 1, 0));
        const auto client = ConnectClient(dev);
        std::vector<std::string> got;
        const std::int64_t start = MonotonicMilliseconds();
        std::int64_t firstValueAfter = -1;
        for (int i = 0; i < kExchanges; ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(paceMs));
            got.push_back(StringToUtf8(
                Receive(client.get(), String(device::kMeasureCommand))));
            if (i == 1) firstValueAfter = MonotonicMilliseconds() - start;
        }
        EXPECT_EQ(got, expected) << "every " << paceMs << " ms";
        EXPECT_LT(firstValueAfter,
                  std::max(1000, paceMs + kReplyDeadlineMs) + kReplyDeadlineMs + 400)
            << "every " << paceMs << " ms";
        ASSERT_TRUE(dev.WaitScriptDone()) << dev.Failure();
    }
}

TEST(DeviceLink, OnlyTheReplyZeroIsZeroed) {
    EXPECT_TRUE(device::IsZeroed(u"0"));
    for (const char16_t* other :
         {u"", u"00", u"0.0", u"0.000", u"-0", u"+0", u"O", u"OK", u"0 1", u" 0", u"0\r", u"1"}) {
        EXPECT_FALSE(device::IsZeroed(other)) << StringToUtf8(other);
    }
}

}  // namespace
