// A stop request while an exchange waits for a reply still owed: the wait
// ends on it and no request goes out. The stop is a pipe made readable, as
// the command-line tool's signal handler makes its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "DeviceLink.h"
#include "FakeDevice.h"
#include "LinkProbe.h"

namespace {

TEST(Stop, EndsTheWaitForAnOwedReplyAndSendsNothing) {
    for (const bool before : {true, false}) {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        FakeDevice dev("127.0.0.1", 0);
        dev.ReadUntil("\r\n").WaitForPeerEnd();
        const auto client = ConnectClient(dev);
        TIdIOHandlerStack& link = *client->Socket();
        EXPECT_EQ(device::Exchange(link, u"A", fds[0]).status, device::Status::NoReply);
        // Raised before the next exchange, or while it waits.
        if (before) EXPECT_EQ(write(fds[1], "!", 1), 1);
        std::thread raise([&] {
            if (!before) EXPECT_EQ(write(fds[1], "!", 1), 1);
        });
        const device::Outcome stopped = device::Exchange(link, u"B", fds[0]);
        raise.join();
        EXPECT_EQ(stopped.status, device::Status::Error);
        EXPECT_EQ(stopped.code, device::ErrorCode::Stopped);
        EXPECT_FALSE(stopped.error);
        client->Socket()->Close();
        EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
        EXPECT_EQ(dev.Received(), "A\r\n") << before;
        close(fds[0]);
        close(fds[1]);
    }
}

}  // namespace
