// Resets and ends of the link around the receive the connection keeps
// waiting: a reset during a reading and one between two exchanges are both
// reported as resets; a reply that comes after its deadline is dropped by the
// next exchange; closing with unread input ends the stream in order.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "DeviceLink.h"
#include "FakeDevice.h"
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
            return StringToUtf8(device::Exchange(link, request));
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
    link.WriteLn(u"M");
    Wait(50);  // the bytes are here, unread
    client_->Socket()->Close();
    ASSERT_TRUE(dev.WaitScriptDone()) << dev.Failure();
    EXPECT_TRUE(dev.SawEndOfStream());
    EXPECT_FALSE(dev.SawReset());
}

}  // namespace
