// Resets and ends of the link, through the device link's exchange: a reset
// during a reading, in the middle of a reply, between two exchanges and
// right after a late line are all reported as resets; a reply that comes
// after its deadline is dropped by the next exchange; closing while the
// device still sends, or with input unread, ends the stream in order and
// sends the device no reset.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DeviceLink.h"
#include "FakeDevice.h"
#include "LinkProbe.h"
#include "IdException.h"
#include "IdTCPClient.h"

namespace {

const std::string kReset =
    "! Socket-Fehler # 10054Die Verbindung wurde von Peer zur\xC3\xBC" "ckgesetzt.\r\n";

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

// The device resets the connection while a reading waits (for a reply, or
// for the rest of one), between two exchanges, or right after a late line.
// The exchanges named come first; once the reset has been sent, the next
// exchange reports it, as a reset and not as an orderly end, with the
// system's number and text, and so does the one after it. A failed call does
// not mark the link closed.
TEST_F(ResetTest, ResetIsReportedAsAReset) {
    const struct {
        const char* what;
        std::function<void(FakeDevice&)> script;
        std::vector<std::string> before;  // the outcomes before the reset's
    } cases[] = {
        {"while the reading waits", [](FakeDevice& d) { d.ReadUntil("\r\n").Pause(30).Reset(); },
         {}},
        {"in the middle of a reply",
         [](FakeDevice& d) { d.ReadUntil("\r\n").Send("12.").Pause(30).Reset(); }, {}},
        {"between two exchanges",
         [](FakeDevice& d) { d.ReadUntil("\r\n").Send("0\r\n").Pause(30).Reset(); }, {"0"}},
        {"right after a late line",
         [](FakeDevice& d) { d.ReadUntil("\r\n").SendAfter(150, "late\r\n").Pause(30).Reset(); },
         {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDevice dev("127.0.0.1", 0);
        c.script(dev);
        TIdIOHandlerStack& link = ConnectTo(dev);
        for (const std::string& before : c.before) EXPECT_EQ(Outcome(link), before);
        if (!c.before.empty()) {
            ASSERT_TRUE(dev.WaitEnded());
        }
        const device::Outcome reset = device::Exchange(link, u"M");
        EXPECT_EQ(reset.status, device::Status::LinkFailed);
        EXPECT_EQ(reset.code, device::ErrorCode::Reset);
        EXPECT_EQ(StringToUtf8(reset.message), kReset.substr(2));
        try {
            if (reset.error) std::rethrow_exception(reset.error);
            ADD_FAILURE() << "no error";
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.LastError(), 10054);
        }
        EXPECT_TRUE(link.Connected());
        ASSERT_TRUE(dev.WaitScriptDone()) << dev.Failure();
        const std::string next = Outcome(link);
        EXPECT_EQ(next.rfind("! Socket-Fehler # ", 0), 0u) << next;
        client_.reset();
    }
}

// The whole late reply arrives between the exchanges, into the receive that
// was left waiting at the deadline.
TEST_F(ResetTest, ReplyAfterTheDeadlineIsDroppedByTheNextExchange) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").SendAfter(150, "late\r\n").ReadUntil("\r\n").Send("own\r\n");
    TIdIOHandlerStack& link = ConnectTo(dev);
    EXPECT_EQ(Outcome(link, u"1"), "");
    EXPECT_TRUE(link.ReadLnTimedout());
    ASSERT_TRUE(dev.WaitSent(6));  // the late reply is here
    EXPECT_EQ(Outcome(link, u"2"), "own");
    ASSERT_TRUE(dev.WaitScriptDone()) << dev.Failure();
}

// The device still sends, or its bytes lie unread, when the tool ends its
// side: the tool takes them until the device ends its side too, then
// closes, and the device sees the end of the stream and no reset. Each
// device sends a byte (the probe) after the end it saw; the tool must still
// be reading then.
TEST_F(ResetTest, CloseWhileTheDeviceStillSendsEndsTheStreamInOrder) {
    const std::string kMoreThanAMebibyte(1536 * 1024, 'x');
    const struct {
        const char* what;
        std::function<void(FakeDevice&)> script;
        std::function<void(FakeDevice&, TIdIOHandlerStack&)> before;
    } cases[] = {
        {"a late reply in flight",
         [](FakeDevice& d) { d.ReadUntil("\r\n").SendAfter(150, "late\r\n"); },
         [](FakeDevice&, TIdIOHandlerStack& link) { EXPECT_EQ(Outcome(link), ""); }},
        {"a line just after the reply",
         [](FakeDevice& d) { d.ReadUntil("\r\n").Send("0\r\n").SendAfter(20, "extra\r\n"); },
         [](FakeDevice&, TIdIOHandlerStack& link) { EXPECT_EQ(Outcome(link), "0"); }},
        {"5,000 bytes unread",
         [](FakeDevice& d) { d.ReadUntil("\r\n").Send("0\r\n" + std::string(5000, 'x')); },
         [](FakeDevice& d, TIdIOHandlerStack& link) {
             SendLine(link, u"M");
             ASSERT_TRUE(d.WaitSent(5003));  // the bytes are here, unread
         }},
        {"more than 1 MiB unread",
         [&](FakeDevice& d) { d.ReadUntil("\r\n").Send("0\r\n" + kMoreThanAMebibyte); },
         [](FakeDevice& d, TIdIOHandlerStack& link) {
             SendLine(link, u"M");
             ASSERT_TRUE(d.WaitSent(64 * 1024));  // much of it is here, unread
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDevice dev("127.0.0.1", 0);
        c.script(dev);
        dev.WaitForPeerEnd().ProbeForResetAfter(100);
        TIdIOHandlerStack& link = ConnectTo(dev);
        c.before(dev, link);
        link.Close();
        ASSERT_TRUE(dev.WaitScriptDone()) << dev.Failure();
        EXPECT_TRUE(dev.SawEndOfStream());
        EXPECT_FALSE(dev.SawReset());
        client_.reset();
    }
}

}  // namespace
