// A reading that ends in an error leaves its reply owed, like one that ends
// on the deadline: the reply that comes for it later never answers the next
// command.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "DeviceLink.h"
#include "FakeDevice.h"
#include "IdException.h"
#include "IdTCPClient.h"

namespace {

using device::Exchange;

void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reply 1 is owed; its over-long tail makes reading 2 fail; then reply 1
// ends, and replies 2 and 3 come together during exchange 3.
TEST(OwedAfterError, OverLongTailDoesNotShiftTheRepliesByOne) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").SendAfter(150, std::string(20000, 'x'));
    dev.ReadUntil("\r\n").SendAfter(10, std::string(20000, 'y')).SendAfter(30, "\r\n");
    dev.ReadUntil("\r\n").Send("R2\r\nR3\r\n");
    const auto client = ConnectClient(dev);
    TIdIOHandlerStack& link = *client->Socket();

    EXPECT_EQ(Exchange(link, u"1"), u"");
    EXPECT_TRUE(link.ReadLnTimedout());
    Wait(150);
    EXPECT_THROW(Exchange(link, u"2"), EIdReadLnMaxLineLengthExceeded);
    Wait(100);
    EXPECT_EQ(Exchange(link, u"3"), u"R3");
    ASSERT_TRUE(dev.WaitScriptDone()) << dev.Failure();
}

}  // namespace
