// The receive time-out is for the reading's short wait only. The kernel's
// timer for a long one runs late by a share that grows with its length (tens
// of milliseconds at a second), so the settling of an owed reply, which may
// wait most of a second, must poll instead: else it ends well past the
// second after which the reply counts as lost.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>

#include "DeviceLink.h"
#include "FakeDevice.h"
#include "LinkProbe.h"
#include "IdTCPClient.h"
#include "SystemCalls_posix.h"

namespace {

// While it lives, every blocking receive of the client notes the receive
// time-out in force on its socket, then receives as the system does.
class ReceiveTimeoutsSeen {
public:
    ReceiveTimeoutsSeen() : saved_(sock::TheSystemCalls()) {
        longestMs_ = 0;
        sock::TheSystemCalls().recv = [](int fd, void* buffer, std::size_t size,
                                         int flags) -> ssize_t {
            if (!(flags & MSG_DONTWAIT)) {
                timeval limit{};
                socklen_t length = sizeof limit;
                getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, &length);
                const long ms = limit.tv_sec * 1000 + limit.tv_usec / 1000;
                longestMs_ = std::max(longestMs_, ms);
            }
            return ::recv(fd, buffer, size, flags);
        };
    }
    ~ReceiveTimeoutsSeen() { sock::TheSystemCalls() = saved_; }
    long LongestMs() const { return longestMs_; }

private:
    static inline long longestMs_ = 0;
    sock::SystemCalls saved_;
};

TEST(ReceiveTimeout, TheWaitForAnOwedReplyPolls) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").ReadUntil("\r\n").Send("R2\r\n");
    const auto client = ConnectClient(dev);
    TIdIOHandlerStack& link = *client->Socket();
    const ReceiveTimeoutsSeen seen;
    EXPECT_EQ(Reply(link, u"M"), u"");  // never answered: owed
    EXPECT_EQ(Reply(link, u"M"), u"R2");
    EXPECT_GT(seen.LongestMs(), 0) << "no blocking receive was made";
    EXPECT_LE(seen.LongestMs(), kReplyDeadlineMs);
    EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
}

}  // namespace
