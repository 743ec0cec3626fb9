// A device that never reads: once the system's buffers are full, a request
// is not taken within the send limit. The link then fails with the socket
// error 10060 and stays failed, since part of a request may be out: every
// later exchange raises the same error instead of sending the rest of a
// request the device would read as a new one.
#include <gtest/gtest.h>

#include "DeviceLink.h"
#include "FakeDevice.h"
#include "LinkProbe.h"
#include "IdException.h"
#include "IdTCPClient.h"

namespace {

const std::string kTimedOut =
    "Socket-Fehler # 10060Zeit\xC3\xBC" "berschreitung der Verbindung.\r\n";

// The error number and message the call raised, or 0 and nothing.
template <typename Call>
std::pair<int, std::string> SocketErrorOf(Call call) {
    try {
        call();
    } catch (const EIdSocketError& e) {
        return {e.LastError(), StringToUtf8(e.Message())};
    }
    return {0, ""};
}

TEST(SendLimit, ADeviceThatNeverReadsFailsTheLinkForGood) {
    FakeDevice dev("127.0.0.1", 0);
    dev.Pause(FakeDevice::kStepLimitMs);  // reads nothing meanwhile
    const auto client = ConnectClient(dev);
    TIdIOHandlerStack& link = *client->Socket();
    const int abandoned = sock::ClientSocket::AbandonedOnClose();

    // At most 64 MiB, far more than the buffers of both ends hold.
    const String line(64 * 1024, u'x');
    std::pair<int, std::string> failure;
    for (int i = 0; i < 1024 && failure.first == 0; ++i)
        failure = SocketErrorOf([&] { SendLine(link, line); });
    EXPECT_EQ(failure.first, 10060);
    EXPECT_EQ(failure.second, kTimedOut);

    for (int i = 0; i < 2; ++i) {
        const device::Outcome later = device::Exchange(link, u"M");
        EXPECT_EQ(later.status, device::Status::LinkFailed) << "exchange " << i;
        EXPECT_EQ(later.code, device::ErrorCode::SendTimeout) << "exchange " << i;
        EXPECT_EQ(StringToUtf8(later.message), kTimedOut) << "exchange " << i;
    }
    // The send still outstanding (Windows) ends with the socket's close.
    link.Close();
    EXPECT_EQ(sock::ClientSocket::AbandonedOnClose(), abandoned);
}

}  // namespace
