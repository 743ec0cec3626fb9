// Resets and ends of the link: a reset during a reading, one between two
// exchanges and one right after a late line are all reported as resets; a
// reply that comes after its deadline is dropped by the next exchange;
// closing while the device still sends, or with much input unread, ends the
// stream in order and sends the device no reset.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "DeviceLink.h"
#include "FakeDevice.h"
#include "LinkProbe.h"
#include "IdException.h"
#include "IdTCPClient.h"

namespace {

const std::string kReset =
    "! Socket-Fehler # 10054Die Verbindung wurde von Peer zur\xC3\xBC" "ckgesetzt.\r\n";

void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class ResetTest : public ::testing::Test {
protected:
    TIdIOHandlerStack& ConnectTo(FakeDevice& dev) {
        client_ = ConnectClient(dev);
        return *client_->Socket();
    }

    // One exchange of the device link: the reply, or "! " and the message.
    static std::string Outcome(TIdIOHandlerStack& link, const char16_t* request = u"M") {
        try {
            return StringToUtf8(Reply(link, request));
        } catch (const Exception& e) {
            return "! " + StringToUtf8(e.Message());
        }
    }

    std::unique_ptr<TIdTCPClient> client_;
};

TEST_F(ResetTest, ResetWhileTheReadingWaitsIsAReset) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").Pause(30).Reset();
    TIdIOHandlerStack& link = ConnectTo(dev);
    EXPECT_EQ(Outcome(link), kReset);
    ASSERT_TRUE(dev.WaitScriptDone()) << dev.Failure();
}

// The reset comes while no reading runs; the next exchange reports it.
TEST_F(ResetTest, ResetBetweenTwoExchangesIsAReset) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").Send("0\r\n").Pause(30).Reset();
    TIdIOHandlerStack& link = ConnectTo(dev);
    EXPECT_EQ(Outcome(link), "0");
    ASSERT_TRUE(dev.WaitScriptDone()) << dev.Failure();
    Wait(100);
    EXPECT_EQ(Outcome(link), kReset);
}

// The late line is there before the reset; the reset still shows, in the
// next exchange, not as an orderly end.
TEST_F(ResetTest, ResetRightAfterALateLineIsAReset) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").SendAfter(150, "late\r\n").Pause(30).Reset();
    TIdIOHandlerStack& link = ConnectTo(dev);
    EXPECT_EQ(Outcome(link), "");
    ASSERT_TRUE(dev.WaitScriptDone()) << dev.Failure();
    Wait(100);
    EXPECT_EQ(Outcome(link), kReset);
}

// The whole late reply arrives between the exchanges, into the receive that
// was left waiting at the deadline.
TEST_F(ResetTest, ReplyAfterTheDeadlineIsDroppedByTheNextExchange) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").SendAfter(150, "late\r\n").ReadUntil("\r\n").Send("own\r\n");
    TIdIOHandlerStack& link = ConnectTo(dev);
    EXPECT_EQ(Outcome(link, u"1"), "");
    EXPECT_TRUE(link.ReadLnTimedout());
    Wait(150);
    EXPECT_EQ(Outcome(link, u"2"), "own");
    ASSERT_TRUE(dev.WaitScriptDone()) << dev.Failure();
}

// Bytes the tool never read are taken before the socket closes, so the
// device sees the end of the stream and no reset after it.
TEST_F(ResetTest, CloseWithUnreadInputEndsTheStreamInOrder) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n")
        .Send("0\r\n" + std::string(5000, 'x'))
        .WaitForPeerEnd()
        .ProbeForResetAfter(100);
    TIdIOHandlerStack& link = ConnectTo(dev);
    SendLine(link, u"M");
    Wait(50);  // the bytes are here, unread
    client_->Socket()->Close();
    ASSERT_TRUE(dev.WaitScriptDone()) << dev.Failure();
    EXPECT_TRUE(dev.SawEndOfStream());
    EXPECT_FALSE(dev.SawReset());
}

// The device still sends after the tool has ended its side: the tool takes
// it until the device ends its side too, then closes, and the device sees
// no reset. Each device sends a byte (the probe) after the end it saw; the
// tool must still be reading then.
TEST_F(ResetTest, CloseWhileTheDeviceStillSendsEndsTheStreamInOrder) {
    const std::string kMoreThanAMebibyte(1536 * 1024, 'x');
    const struct {
        const char* what;
        std::function<void(FakeDevice&)> script;
        std::function<void(TIdIOHandlerStack&)> before;
    } cases[] = {
        {"a late reply in flight",
         [](FakeDevice& d) { d.ReadUntil("\r\n").SendAfter(150, "late\r\n"); },
         [](TIdIOHandlerStack& link) { EXPECT_EQ(Outcome(link), ""); }},
        {"a line just after the reply",
         [](FakeDevice& d) { d.ReadUntil("\r\n").Send("0\r\n").SendAfter(20, "extra\r\n"); },
         [](TIdIOHandlerStack& link) { EXPECT_EQ(Outcome(link), "0"); }},
        {"more than 1 MiB unread",
         [&](FakeDevice& d) { d.ReadUntil("\r\n").Send("0\r\n" + kMoreThanAMebibyte); },
         [](TIdIOHandlerStack& link) {
             SendLine(link, u"M");
             Wait(50);  // much of it is here, unread
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDevice dev("127.0.0.1", 0);
        c.script(dev);
        dev.WaitForPeerEnd().ProbeForResetAfter(100);
        TIdIOHandlerStack& link = ConnectTo(dev);
        c.before(link);
        link.Close();
        ASSERT_TRUE(dev.WaitScriptDone()) << dev.Failure();
        EXPECT_TRUE(dev.SawEndOfStream());
        EXPECT_FALSE(dev.SawReset());
        client_.reset();
    }
}

}  // namespace
