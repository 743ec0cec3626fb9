// Errors of the system's own in the reading where they come. A connection
// the system gives up on (the device unplugged, its retransmissions timed
// out) fails a receive with ETIMEDOUT, Winsock's 10060: that is a socket
// error, never a reading that merely got no reply in time. Loopback cannot
// produce it, so a stand-in for recv gives it.
#include <gtest/gtest.h>

#include <cerrno>

#include "FakeDevice.h"
#include "LinkProbe.h"
#include "IdException.h"
#include "IdTCPClient.h"
#include "SystemCalls_posix.h"

namespace {

// While it lives, every receive of the client fails with the given errno.
class FailingReceives {
public:
    explicit FailingReceives(int error) : saved_(sock::TheSystemCalls()) {
        error_ = error;
        sock::TheSystemCalls().recv = [](int, void*, std::size_t, int) -> ssize_t {
            errno = error_;
            return -1;
        };
    }
    ~FailingReceives() { sock::TheSystemCalls() = saved_; }

private:
    static inline int error_ = 0;
    sock::SystemCalls saved_;
};

TEST(SystemError, TimedOutConnectionDuringAReadingIsASocketError) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").SendAfter(20, "0\r\n");
    const auto client = ConnectClient(dev);
    TIdIOHandlerStack& link = *client->Socket();
    SendLine(link, u"M");
    FailingReceives failing(ETIMEDOUT);
    try {
        const String reply = ReadLine(link, 100);
        ADD_FAILURE() << "read " << StringToUtf8(reply) << ", timed out "
                      << link.ReadLnTimedout();
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), 10060);
    }
}

// Through the link, the system's time-out on an open link is its own code.
TEST(SystemError, TimedOutConnectionIsAVanishedDevice) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").SendAfter(20, "0\r\n");
    const auto client = ConnectClient(dev);
    FailingReceives failing(ETIMEDOUT);
    const device::Outcome outcome = device::Exchange(*client->Socket(), u"M");
    EXPECT_EQ(outcome.status, device::Status::LinkFailed);
    EXPECT_EQ(outcome.code, device::ErrorCode::Vanished);
    EXPECT_EQ(outcome.message, u"Socket-Fehler # 10060Zeitüberschreitung der Verbindung.\r\n");
}

}  // namespace
