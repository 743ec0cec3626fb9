// The real window against a scripted device on loopback, port 55000: what
// "Connect", "Measure" and "Zeroing" send, what they show, and how failures
// of the link reach the user. Each test has a loopback address of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "FakeDevice.h"
#include "SorvinDriver.h"
#include "TestAddresses.h"

namespace {

using test_address::Address;
using test_address::WideAddress;
using test_address::kWindowDevice;

constexpr std::uint16_t kDevicePort = 55000;
constexpr char kMeasure[] = "SDO? 0x44f0,4LF\r\n";
constexpr char kZeroing[] = "SDO 0x4410,4,0LF\r\n";
constexpr wchar_t kZeroingFailed[] = L"Error : Send-commend -> result <> 0";


// The window and a device it is connected to.
struct Connected {
    explicit Connected(const std::string& address) : device(address, kDevicePort) {}

    void Connect(const std::wstring& typed) {
        device.Start();
        app.Connect(typed);
        ASSERT_TRUE(app.NoBoxWithin(200)) << "connecting failed";
        // The program's connect ends with the handshake; the device's thread
        // takes the connection when it gets to it.
        ASSERT_TRUE(WaitFor([this] { return device.Accepted() > 0; }, FakeDevice::kAcceptLimitMs));
        ASSERT_EQ(device.Accepted(), 1);
    }

    FakeDevice device;
    SorvinDriver app;
};

TEST(Connect, OpensOneConnectionSendsNothingAndEndsItOnClose) {
    Connected c(Address(kWindowDevice, 0));
    c.device.WaitForPeerEnd();
    c.Connect(L"  " + WideAddress(kWindowDevice, 0) + L" \t");
    c.app.Click(c.app.ConnectButton());  // a second press does nothing
    EXPECT_TRUE(c.app.NoBoxWithin(200));
    EXPECT_EQ(c.app.Close(), 0u);
    ASSERT_TRUE(c.device.WaitScriptDone());
    EXPECT_TRUE(c.device.SawEndOfStream());
    EXPECT_EQ(c.device.Accepted(), 1);
    EXPECT_EQ(c.device.Received(), "");
}

TEST(Connect, LocalhostInAnyCaseMeans127001) {
    FakeDevice device("127.0.0.1", kDevicePort);
    device.WaitForPeerEnd().Start();
    SorvinDriver app;
    app.Connect(L"LocalHost");
    EXPECT_TRUE(app.NoBoxWithin(200));
    app.Close();
    EXPECT_TRUE(device.WaitScriptDone());
    EXPECT_EQ(device.Accepted(), 1);
}

TEST(Connect, CanBeRetriedAfterAFailure) {
    SorvinDriver app;
    app.Connect(WideAddress(kWindowDevice, 1));  // nothing listens yet
    const HWND box = app.WaitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ReadBox(box).text, L">connection failed<.");
    app.DismissBox(box);

    FakeDevice device(Address(kWindowDevice, 1), kDevicePort);
    device.ReadUntil("\r\n").Send("1.25\r\n").Start();
    app.Click(app.ConnectButton());
    EXPECT_TRUE(app.NoBoxWithin(200));
    app.Click(app.MeasureButton());
    EXPECT_EQ(WindowText(app.Values()), L"1.25");
    EXPECT_EQ(device.Accepted(), 1);
}

TEST(BeforeConnect, MeasureEmptiesTheValueAndZeroingReportsFailure) {
    SorvinDriver app;
    app.Click(app.MeasureButton());
    EXPECT_EQ(WindowText(app.Values()), L"");
    EXPECT_TRUE(app.NoBoxWithin(100));
    app.Click(app.ZeroingButton());
    const HWND box = app.WaitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ReadBox(box).text, kZeroingFailed);
    app.DismissBox(box);
}

TEST(Measure, SendsItsCommandAndShowsTheTrimmedReply) {
    Connected c(Address(kWindowDevice, 2));
    c.device.ReadUntil("\r\n").Send(" \t-12.50 mV\r\n");
    c.Connect(WideAddress(kWindowDevice, 2));
    c.app.Click(c.app.MeasureButton());
    EXPECT_EQ(WindowText(c.app.Values()), L"-12.50 mV");
    EXPECT_TRUE(c.app.NoBoxWithin(100));
    ASSERT_TRUE(c.device.WaitScriptDone());
    EXPECT_EQ(c.device.Received(), kMeasure);
}

TEST(Measure, NoReplyInTimeEmptiesTheValue) {
    Connected c(Address(kWindowDevice, 3));
    c.device.ReadUntil("\r\n");
    c.Connect(WideAddress(kWindowDevice, 3));
    c.app.Click(c.app.MeasureButton());
    EXPECT_EQ(WindowText(c.app.Values()), L"");
}

// After a reading gave up, the window keeps a receive waiting; the late reply
// completes it, and the window closes with it unread: the device sees the
// end of the stream and no reset.
TEST(Measure, ClosingWithAReceiveWaitingEndsTheStreamInOrder) {
    Connected c(Address(kWindowDevice, 12));
    c.device.ReadUntil("\r\n").SendAfter(150, "late\r\n").WaitForPeerEnd().ProbeForResetAfter(100);
    c.Connect(WideAddress(kWindowDevice, 12));
    c.app.Click(c.app.MeasureButton());
    EXPECT_EQ(WindowText(c.app.Values()), L"");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the late reply has come
    EXPECT_EQ(c.app.Close(), 0u);
    ASSERT_TRUE(c.device.WaitScriptDone()) << c.device.Failure();
    EXPECT_TRUE(c.device.SawEndOfStream());
    EXPECT_FALSE(c.device.SawReset());
}

TEST(Zeroing, AcceptsOnlyZero) {
    Connected c(Address(kWindowDevice, 4));
    c.device.ReadUntil("\r\n").Send(" 0\r\n").ReadUntil("\r\n").Send("00\r\n");
    c.Connect(WideAddress(kWindowDevice, 4));

    c.app.Click(c.app.ZeroingButton());
    EXPECT_TRUE(c.app.NoBoxWithin(200));

    c.app.Click(c.app.ZeroingButton());
    const HWND box = c.app.WaitForBox();
    ASSERT_NE(box, nullptr);
    const BoxContent content = ReadBox(box);
    EXPECT_EQ(content.text, kZeroingFailed);
    EXPECT_EQ(content.title, L"Sorvin");
    EXPECT_FALSE(content.hasIcon);
    EXPECT_EQ(content.buttons, std::vector<std::wstring>{L"OK"});
    c.app.DismissBox(box);

    EXPECT_EQ(WindowText(c.app.Values()), L"EValues");
    ASSERT_TRUE(c.device.WaitScriptDone());
    EXPECT_EQ(c.device.Received(), std::string(kZeroing) + kZeroing);
}

// A reply that comes too late is dropped: it never answers the next command.
TEST(Zeroing, ALateReplyDoesNotAnswerTheNextCommand) {
    Connected c(Address(kWindowDevice, 5));
    c.device.ReadUntil("\r\n").SendAfter(250, "0\r\n").Pause(100).ReadUntil("\r\n").Send("3.5\r\n");
    c.Connect(WideAddress(kWindowDevice, 5));
    c.app.Click(c.app.ZeroingButton());
    const HWND box = c.app.WaitForBox();
    ASSERT_NE(box, nullptr);
    c.app.DismissBox(box);
    Sleep(400);  // the late "0" is there now
    c.app.Click(c.app.MeasureButton());
    EXPECT_EQ(WindowText(c.app.Values()), L"3.5");
}

// A late reply with 20,000 extra lines in the same write: the next press
// shows its own reply, not one of them.
TEST(Measure, ExtraLinesInABurstNeverAnswerTheNextPress) {
    std::string burst = "1\r\n";
    for (int i = 0; i < 20000; ++i) burst += "J\r\n";
    Connected c(Address(kWindowDevice, 13));
    c.device.ReadUntil("\r\n").SendAfter(500, burst).ReadUntil("\r\n").Send("2\r\n");
    c.Connect(WideAddress(kWindowDevice, 13));
    c.app.Click(c.app.MeasureButton());
    EXPECT_EQ(WindowText(c.app.Values()), L"");
    c.app.Click(c.app.MeasureButton());
    EXPECT_EQ(WindowText(c.app.Values()), L"2");
    ASSERT_TRUE(c.device.WaitScriptDone()) << c.device.Failure();
    EXPECT_EQ(c.device.Received(), std::string(kMeasure) + kMeasure);
}

struct LinkFailure {
    const char* name;
    int address;  // its case number among the window's addresses
    void (*script)(FakeDevice&);
    const wchar_t* shown;
};

class LinkFailures : public testing::TestWithParam<LinkFailure> {};

// The error reaches the error box; the value shown before stays.
TEST_P(LinkFailures, ReachTheErrorBoxAndKeepTheValue) {
    Connected c(Address(kWindowDevice, GetParam().address));
    c.device.ReadUntil("\r\n").Send("7\r\n");
    GetParam().script(c.device);
    c.Connect(WideAddress(kWindowDevice, GetParam().address));
    c.app.Click(c.app.MeasureButton());
    ASSERT_EQ(WindowText(c.app.Values()), L"7");

    c.app.Click(c.app.MeasureButton());
    const HWND box = c.app.WaitForBox();
    ASSERT_NE(box, nullptr);
    const BoxContent content = ReadBox(box);
    EXPECT_EQ(content.text, GetParam().shown);
    EXPECT_EQ(content.title, L"Sorvin");
    EXPECT_TRUE(content.hasIcon);
    c.app.DismissBox(box);
    EXPECT_EQ(WindowText(c.app.Values()), L"7");
    EXPECT_TRUE(c.app.Running());
}

INSTANTIATE_TEST_SUITE_P(
    Window, LinkFailures,
    testing::Values(
        LinkFailure{"Reset", 6, // The reset comes while the reading waits.
                    [](FakeDevice& d) { d.ReadUntil("\r\n").Pause(50).Reset(); },
                    L"Socket-Fehler # 10054Die Verbindung wurde von Peer zurückgesetzt.\r\n"},
        LinkFailure{"OrderlyClose", 7, [](FakeDevice& d) { d.ReadUntil("\r\n").CloseOrderly(); },
                    L"Die Verbindung wurde erfolgreich geschlossen."}),
    [](const testing::TestParamInfo<LinkFailure>& info) { return info.param.name; });

}  // namespace
