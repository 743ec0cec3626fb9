// Connecting the TCP client to loopback listeners: which address is used for
// which host text, what a failure leaves behind, and what the peer sees on
// connect and on release. A fake resolver stands in for the system's in
// every test, so no name ever leaves this machine.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "FakeDevice.h"
#include "IdException.h"
#include "IdTCPClient.h"
#include "Resolver.h"
#include "SocketTools.h"
#include "TestAddresses.h"

namespace {

// The resolver's answer n: 127.0.0.x, from the resolved addresses' block.
constexpr std::uint32_t Loopback(int n) {
    return 0x7F000000u | static_cast<std::uint32_t>(test_address::kResolved + n);
}

class ConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = SetResolver([this](const String& typed) {
            const std::string name = StringToUtf8(typed);
            asked.push_back(name);
            const auto found = answers.find(name);
            if (found == answers.end()) return sock::Addresses{{}, sock::error::kHostNotFound};
            return found->second;
        });
    }
    void TearDown() override { SetResolver(previous_); }

    std::unique_ptr<TIdTCPClient> Client(const String& host, std::uint16_t port) {
        auto client = std::make_unique<TIdTCPClient>(nullptr);
        client->SetHost(host);
        client->SetPort(port);
        return client;
    }

    std::map<std::string, sock::Addresses> answers;
    std::vector<std::string> asked;

private:
    Resolver previous_;
};

// A port on which nothing listens at 127.0.0.1: one that was just in use.
std::uint16_t ClosedPort() {
    FakeDevice gone("127.0.0.1", 0);
    return gone.Port();
}

// Proves that the device took no connection before this call: a probe
// connects, sends a line and ends its stream, and the device's script, which
// reads that line on the first connection it accepts, runs to its end. A
// listener accepts in the order connections came, so an attempt that had
// reached the device would have been accepted first and the script would
// not see the line. The device's script must be ReadUntil(kProbe), started.
constexpr char kProbe[] = "probe\r\n";

::testing::AssertionResult ProbeWasTheFirstConnection(FakeDevice& dev, std::uint32_t address) {
    const sock::Result probe = sock::OpenTcp();
    if (!probe.ok()) return ::testing::AssertionFailure() << "socket " << probe.error;
    const int connected = sock::Connect(probe.value, {address, dev.Port()});
    const bool sent =
        connected == 0 && sock::Send(probe.value, kProbe, sizeof kProbe - 1).value ==
                              static_cast<std::ptrdiff_t>(sizeof kProbe - 1);
    sock::ShutdownSend(probe.value);
    const bool done = dev.WaitScriptDone();
    sock::Close(probe.value);
    if (connected != 0) return ::testing::AssertionFailure() << "probe: connect " << connected;
    if (!sent) return ::testing::AssertionFailure() << "probe: send";
    if (!done) return ::testing::AssertionFailure() << "first connection: " << dev.Failure();
    if (dev.Accepted() != 1)
        return ::testing::AssertionFailure() << dev.Accepted() << " connections accepted";
    return ::testing::AssertionSuccess();
}

TEST(DottedIPv4, ParsesExactlyFourDecimalParts) {
    EXPECT_EQ(ParseDottedIPv4(u"192.168.0.27"), 0xC0A8001Bu);
    EXPECT_EQ(ParseDottedIPv4(u"0.0.0.0"), 0u);
    EXPECT_EQ(ParseDottedIPv4(u"255.255.255.255"), 0xFFFFFFFFu);
    const char16_t* notDotted[] = {
        u"192.168.0.256", u"192.168.0", u"192.168.0.27.5", u"", u"...", u"1..2.3",
        u"1.2.3.", u".1.2.3", u"+1.2.3.4", u"1.2.3.-4", u" 1.2.3.4", u"1.2.3.4 ",
        u"1.2.3.4\t", u"1.2.3.0x4", u"localhost", u"99999999999999999999.0.0.1",
        u"1.2.3.4294967297", u"1.2.3.\uFF14",  // a full-width digit
    };
    for (const char16_t* host : notDotted)
        EXPECT_FALSE(ParseDottedIPv4(host)) << StringToUtf8(host);
}

TEST(DottedIPv4, LoopbackIsTheWhole127Network) {
    const struct {
        std::uint32_t address;
        bool loopback;
    } cases[] = {
        {0x7F000000u, true},  {0x7F000001u, true},  {0x7FFFFFFFu, true},  {0x7EFFFFFFu, false},
        {0x80000000u, false}, {0x00000000u, false}, {0xFFFFFFFFu, false}, {0x017F0000u, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsLoopbackIPv4(c.address), c.loopback) << std::hex << c.address;
}

TEST_F(ConnectTest, EmptyHostFailsBeforeAnySocket) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil(kProbe).Start();
    auto client = Client(u"", dev.Port());
    EXPECT_THROW(client->Connect(), EIdHostRequired);
    EXPECT_EQ(client->IOHandler(), nullptr);
    EXPECT_FALSE(client->Connected());
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(ProbeWasTheFirstConnection(dev, 0x7F000001u));
}

TEST_F(ConnectTest, LocalhostInAnyCaseIsLoopbackWithoutLookup) {
    for (const char16_t* host : {u"localhost", u"LocalHost", u"LOCALHOST"}) {
        FakeDevice dev("127.0.0.1", 0);
        dev.WaitForPeerEnd().Start();
        auto client = Client(host, dev.Port());
        client->Connect();
        EXPECT_TRUE(client->Connected()) << StringToUtf8(host);
        client.reset();
        EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
    }
    EXPECT_TRUE(asked.empty());
}

TEST_F(ConnectTest, DottedAddressIsUsedDirectly) {
    FakeDevice dev("127.1.2.3", 0);
    dev.WaitForPeerEnd().Start();
    auto client = Client(u"127.1.2.3", dev.Port());
    client->Connect();
    EXPECT_TRUE(client->Connected());
    client.reset();
    EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
    EXPECT_TRUE(asked.empty());
}

// Not dotted, so each goes to the resolver, which answers with a loopback
// address here; the blanks would be the window's to trim.
TEST_F(ConnectTest, EverythingElseGoesToTheResolver) {
    const char* hosts[] = {"192.168.0.256", "192.168.0", "192.168.0.27.5", "device.example",
                           "Device-7.Lab", "999.1.1.1"};
    for (const char* host : hosts) {
        FakeDevice dev(test_address::Address(test_address::kResolved, 0), 0);
        dev.WaitForPeerEnd().Start();
        answers[host] = {{Loopback(0)}, 0};
        asked.clear();
        auto client = Client(String(host, host + std::strlen(host)), dev.Port());
        client->Connect();
        EXPECT_TRUE(client->Connected()) << host;
        EXPECT_EQ(asked, std::vector<std::string>{host});
        client.reset();
        EXPECT_TRUE(dev.WaitScriptDone()) << host << ": " << dev.Failure();
    }
}

TEST_F(ConnectTest, OnlyTheFirstResolvedAddressIsTried) {
    FakeDevice second(test_address::Address(test_address::kResolved, 2), 0);
    second.ReadUntil(kProbe).Start();
    answers["device"] = {{Loopback(1), Loopback(2)}, 0};  // nothing listens on the first
    auto client = Client(u"device", second.Port());
    try {
        client->Connect();
        FAIL() << "connected";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), sock::error::kConnectionRefused);
    }
    EXPECT_EQ(client->IOHandler(), nullptr);
    EXPECT_TRUE(ProbeWasTheFirstConnection(second, Loopback(2)));
}

TEST_F(ConnectTest, NameThatDoesNotResolve) {
    answers["empty"] = {{}, 0};
    answers["later"] = {{}, sock::error::kTryAgain};
    const std::pair<String, int> cases[] = {
        {u"unknown", sock::error::kHostNotFound},
        {u"empty", sock::error::kHostNotFound},
        {u"later", sock::error::kTryAgain},
    };
    for (const auto& [host, error] : cases) {
        auto client = Client(host, 1);
        try {
            client->Connect();
            ADD_FAILURE() << "connected";
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.LastError(), error) << StringToUtf8(host);
        }
        EXPECT_EQ(client->IOHandler(), nullptr);
    }
}

// The longest name and the longest label still go to the resolver.
TEST_F(ConnectTest, LongestPossibleNameIsLookedUp) {
    const std::string label63(63, 'a');
    const std::string name253 =
        label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    ASSERT_EQ(name253.size(), 253u);
    for (const std::string& name : {label63, name253}) {
        asked.clear();
        auto client = Client(String(name.begin(), name.end()), 1);
        EXPECT_THROW(client->Connect(), EIdSocketError);
        EXPECT_EQ(asked, std::vector<std::string>{name});
    }
}

// A text holding a NUL fails as a name that does not resolve, and the
// resolver is never asked: the system's would stop reading at the NUL
// ("127.0.0.1\0..." would connect).
TEST_F(ConnectTest, TextHoldingANulIsNeverLookedUp) {
    const String cases[] = {
        String(u"127.0.0.1\0evil", 14),
        String(u"\0", 1),
        String(u"device\0", 7),
    };
    for (const String& host : cases) {
        auto client = Client(host, 1);
        try {
            client->Connect();
            ADD_FAILURE() << "connected: " << StringToUtf8(host);
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.LastError(), sock::error::kHostNotFound) << StringToUtf8(host);
            EXPECT_EQ(e.Message(), u"Socket-Fehler # 11001Host nicht gefunden.\r\n");
        }
        EXPECT_EQ(client->IOHandler(), nullptr);
    }
    EXPECT_TRUE(asked.empty()) << asked.front();
}

// Every other text goes to the resolver exactly as typed, also where no rule
// for host names allows it: a hosts file or a local name service may know it.
TEST_F(ConnectTest, AnyOtherTextIsLookedUpAsTyped) {
    const std::string label63(63, 'a');
    const String cases[] = {
        String(32 * 1024, u'x'), String(254, u'a'),
        String(label63.begin(), label63.end()) + u"a.example",  // a label of 64
        u"device..example", u".device", u"device.", u".",
        u"ger\u00e4t", u"\u0434\u0435\u0432", u"ger?t", u"\U0001F600",
        u"dev\tice", u"dev\rice", u"dev\x7fice", u"device\n",
        u"::1", u"[::1]", u"fe80::1%1",
        u" 127.0.0.1", u"device example", u"127.0.0.1:55000", u"dev_ice", u"dev/ice",
        u"dev@ice", u"*", u"%31%32%37.0.0.1",
    };
    for (const String& host : cases) {
        asked.clear();
        auto client = Client(host, 1);
        try {
            client->Connect();
            ADD_FAILURE() << "connected: " << StringToUtf8(host.substr(0, 40));
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.LastError(), sock::error::kHostNotFound)
                << StringToUtf8(host.substr(0, 40));
        }
        EXPECT_EQ(asked, std::vector<std::string>{StringToUtf8(host)})
            << StringToUtf8(host.substr(0, 40));
    }
}

// Names that only a hosts file would know, answered by the fake resolver.
TEST_F(ConnectTest, NamesWithUnderscoreOrTrailingDotConnect) {
    for (const char* host : {"dev_ice", "device.lab.", "_dev._tcp.lab."}) {
        FakeDevice dev(test_address::Address(test_address::kResolved, 3), 0);
        dev.WaitForPeerEnd().Start();
        answers[host] = {{Loopback(3)}, 0};
        auto client = Client(String(host, host + std::strlen(host)), dev.Port());
        client->Connect();
        EXPECT_TRUE(client->Connected()) << host;
        client.reset();
        EXPECT_TRUE(dev.WaitScriptDone()) << host << ": " << dev.Failure();
    }
}

TEST_F(ConnectTest, RefusedConnectLeavesNoHandlerAndCanBeRetried) {
    auto client = Client(u"127.0.0.1", ClosedPort());
    try {
        client->Connect();
        FAIL() << "connected";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), sock::error::kConnectionRefused);
        EXPECT_EQ(e.Message(), u"Socket-Fehler # 10061Verbindung abgelehnt.\r\n");
    }
    EXPECT_EQ(client->IOHandler(), nullptr);
    EXPECT_EQ(client->Socket(), nullptr);
    EXPECT_FALSE(client->Connected());
    EXPECT_TRUE(client->Components().empty());

    FakeDevice dev("127.0.0.1", 0);
    dev.Start();
    client->SetPort(dev.Port());
    client->Connect();
    EXPECT_TRUE(client->Connected());
    EXPECT_EQ(client->Socket(), client->IOHandler());
    EXPECT_EQ(client->IOHandler()->Owner(), client.get());
}

TEST_F(ConnectTest, ConnectSendsNothingAndReleaseEndsTheStreamInOrder) {
    FakeDevice dev("127.0.0.1", 0);
    dev.WaitForPeerEnd().Start();
    auto client = Client(u"127.0.0.1", dev.Port());
    client->Connect();
    client.reset();
    ASSERT_TRUE(dev.WaitScriptDone()) << dev.Failure();
    EXPECT_TRUE(dev.SawEndOfStream());
    EXPECT_EQ(dev.Received(), "");
    EXPECT_EQ(dev.Accepted(), 1);
}

TEST_F(ConnectTest, LocalEndIsBoundAsAsked) {
    FakeDevice dev("127.0.0.1", 0);
    dev.Start();
    const std::uint16_t local = ClosedPort();
    auto client = Client(u"127.0.0.1", dev.Port());
    client->SetBoundIP(u"127.0.0.1");
    client->SetBoundPort(local);
    client->SetUseNagle(false);
    client->Connect();
    ASSERT_TRUE(dev.WaitAccepted(1));
    EXPECT_EQ(dev.PeerPort(), local);

    // The same local end cannot be had twice.
    auto second = Client(u"127.0.0.1", dev.Port());
    second->SetBoundIP(u"127.0.0.1");
    second->SetBoundPort(local);
    EXPECT_THROW(second->Connect(), EIdSocketError);
    EXPECT_EQ(second->IOHandler(), nullptr);
}

TEST_F(ConnectTest, ClientOwnedByAWindowLeavesItOnRelease) {
    TComponent window(nullptr);
    auto* client = new TIdTCPClient(&window);
    ASSERT_EQ(window.Components().size(), 1u);
    delete client;
    EXPECT_TRUE(window.Components().empty());
}

TEST(TcpClientSettings, LayoutPropertiesTakeOnlyTheValuesInUse) {
    TIdTCPClient client(nullptr);
    auto integer = [](std::int64_t v) {
        TPropertyValue p;
        p.integer = v;
        return p;
    };
    auto identifier = [](const char16_t* v) {
        TPropertyValue p;
        p.kind = TPropertyValue::Kind::Identifier;
        p.text = v;
        return p;
    };
    EXPECT_NO_THROW(client.SetProperty(u"ConnectTimeout", integer(0)));
    EXPECT_NO_THROW(client.SetProperty(u"IPVersion", identifier(u"Id_IPv4")));
    EXPECT_NO_THROW(client.SetProperty(u"ReadTimeout", integer(-1)));
    EXPECT_NO_THROW(client.SetProperty(u"Port", integer(65535)));
    EXPECT_EQ(client.Port(), 65535);
    client.SetProperty(u"Port", integer(0));
    EXPECT_EQ(client.Port(), 0);

    EXPECT_THROW(client.SetProperty(u"ConnectTimeout", integer(1000)), Exception);
    EXPECT_THROW(client.SetProperty(u"IPVersion", identifier(u"Id_IPv6")), Exception);
    EXPECT_THROW(client.SetProperty(u"ReadTimeout", integer(100)), Exception);
    EXPECT_THROW(client.SetProperty(u"Port", integer(65536)), Exception);
    EXPECT_THROW(client.SetProperty(u"Port", integer(-1)), Exception);
    EXPECT_THROW(client.SetProperty(u"Port", identifier(u"x")), Exception);
    EXPECT_THROW(client.SetProperty(u"Intercept", integer(0)), Exception);
}

TEST(TcpClientSettings, ReinitializeResetsBoundPortAndNagleOnly) {
    TIdTCPClient client(nullptr);
    EXPECT_EQ(client.Port(), 0);
    EXPECT_TRUE(client.UseNagle());
    EXPECT_EQ(client.IOHandler(), nullptr);
    client.SetHost(u"h");
    client.SetPort(7);
    client.SetBoundPort(9);
    client.SetUseNagle(false);
    client.Reinitialize();
    EXPECT_EQ(client.Host(), u"h");
    EXPECT_EQ(client.Port(), 7);
    EXPECT_EQ(client.BoundPort(), 0);
    EXPECT_TRUE(client.UseNagle());
}

}  // namespace
