// A reply owed is dropped whole whatever its length: a late reply longer
// than a line may be is no error of the exchange that drops it, and the
// replies after it are not shifted by one.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DeviceLink.h"
#include "FakeDevice.h"
#include "LinkProbe.h"
#include "IdTCPClient.h"

namespace {

String Exchange(TIdIOHandlerStack& link, const String& command) { return Reply(link, command); }

// Reply 1 comes 150 ms late and 20,001 bytes long, its end after the next
// request has gone out; replies 2 and 3 come at once.
TEST(OwedReply, OverLongLateReplyIsDroppedWithoutAnError) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").SendAfter(150, std::string(20000, 'x')).SendAfter(30, "x\r\n");
    dev.ReadUntil("\r\n").Send("R2\r\n").ReadUntil("\r\n").Send("R3\r\n");
    const auto client = ConnectClient(dev);
    TIdIOHandlerStack& link = *client->Socket();

    EXPECT_EQ(Exchange(link, u"1"), u"");
    EXPECT_TRUE(link.ReadLnTimedout());
    EXPECT_EQ(Exchange(link, u"2"), u"R2");
    EXPECT_EQ(Exchange(link, u"3"), u"R3");
    ASSERT_TRUE(dev.WaitScriptDone()) << dev.Failure();
}

}  // namespace
