// What an exchange returns, and what a failed connection attempt says: the
// status, the code machines read, the system's own message and the error
// itself, for each way an exchange can end; the codes' names as records and
// the library carry them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "DeviceLink.h"
#include "FakeDevice.h"
#include "IdException.h"
#include "LinkProbe.h"
#include "Resolver.h"

namespace {

using device::ErrorCode;
using device::Status;

// The table is written out by hand, so a new code is checked only once it has a row here. None has
// a name too, the empty string.
TEST(Outcome, CodeNamesAreTheSharedOnes) {
    const std::pair<ErrorCode, const char*> cases[] = {
        {ErrorCode::None, ""},
        {ErrorCode::Refused, "refused"},
        {ErrorCode::Unreachable, "unreachable"},
        {ErrorCode::Resolve, "resolve"},
        {ErrorCode::ConnectTimeout, "connect_timeout"},
        {ErrorCode::Reset, "reset"},
        {ErrorCode::Closed, "closed"},
        {ErrorCode::SendTimeout, "send_timeout"},
        {ErrorCode::Overlong, "overlong"},
        {ErrorCode::Vanished, "vanished"},
        {ErrorCode::Flooded, "flooded"},
        {ErrorCode::NotConnected, "not_connected"},
        {ErrorCode::Stopped, "stopped"},
        {ErrorCode::Socket, "socket"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(device::ErrorCodeName(code), name);
}

// One exchange against a device that does what the script says, then one
// more on the same link when the first left it usable.
struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table can capture nothing; everything a
    // script needs has to be written inside it.
    void (*script)(FakeDevice&);
    Status status;
    // Also decides whether the outcome must carry an exception: any code but None needs one.
    ErrorCode code;
    const char16_t* reply;
    // The line as it came, without its line end but before trimming and decoding: " 12.5\t\r\n"
    // leaves " 12.5\t" here and "12.5" in reply, and the byte C4 stays C4 here while reply holds
    // U+FFFD.
    const char* bytes;
    const char16_t* message;
};

TEST(Outcome, EachEndOfAnExchange) {
    const String overlong(device::kMaxLineLength + 1, u'9');
    const Case cases[] = {
        {"a reply", [](FakeDevice& d) { d.ReadUntil("\r\n").Send(" 12.5\t\r\n"); },
         Status::Reply, ErrorCode::None, u"12.5", " 12.5\t", u""},
        {"an empty line", [](FakeDevice& d) { d.ReadUntil("\r\n").Send("\r\n"); }, Status::Reply,
         ErrorCode::None, u"", "", u""},
        {"high bytes", [](FakeDevice& d) { d.ReadUntil("\r\n").Send("\xC4\n"); }, Status::Reply,
         ErrorCode::None, u"\uFFFD", "\xC4", u""},
        {"silence", [](FakeDevice& d) { d.ReadUntil("\r\n"); }, Status::NoReply, ErrorCode::None,
         u"", "", u""},
        {"too long a line",
         [](FakeDevice& d) { d.ReadUntil("\r\n").Send(std::string(16385, '9') + "\r\n"); },
         Status::Error, ErrorCode::Overlong, u"", "", u"Max. Zeilenlänge überschritten."},
        {"an orderly close", [](FakeDevice& d) { d.ReadUntil("\r\n").CloseOrderly(); },
         Status::LinkFailed, ErrorCode::Closed, u"", "",
         u"Die Verbindung wurde erfolgreich geschlossen."},
        {"a reset", [](FakeDevice& d) { d.ReadUntil("\r\n").Pause(20).Reset(); },
         Status::LinkFailed, ErrorCode::Reset, u"", "",
         u"Socket-Fehler # 10054Die Verbindung wurde von Peer zurückgesetzt.\r\n"},
    };
    // Each case gets its own device and connection, so a link that one case leaves failed cannot
    // colour the next. The script is queued before the client connects.
    for (const Case& c : cases) {
        FakeDevice dev("127.0.0.1", 0);
        c.script(dev);
        const auto client = ConnectClient(dev);
        // The two clock readings bracket the exchange. The send time may not lie before the first,
        // and send time plus duration may not lie past the second, which checks both fields
        // without knowing their exact values.
        const auto before = MonotonicClock::now();
        const device::Outcome outcome = device::Exchange(*client->Socket(), u"M");
        const auto after = MonotonicClock::now();
        EXPECT_EQ(outcome.status, c.status) << c.what;
        EXPECT_EQ(outcome.code, c.code) << c.what;
        EXPECT_EQ(outcome.reply, c.reply) << c.what;
        EXPECT_EQ(outcome.bytes, c.bytes) << c.what;
        EXPECT_EQ(outcome.message, c.message) << c.what;
        // Silence is not an error: it ends as NoReply with code None and no exception, like the
        // two kinds of reply. The over-long line, the close and the reset each carry one.
        EXPECT_EQ(static_cast<bool>(outcome.error), c.code != ErrorCode::None) << c.what;
        EXPECT_GE(outcome.sentAt, before) << c.what;
        EXPECT_LE(outcome.sentAt + outcome.took, after) << c.what;
        if (c.status == Status::NoReply) EXPECT_GE(outcome.took, device::kReplyDeadline) << c.what;
        if (outcome.error) {
            try {
                // The stored exception is raised again to read its text, which must equal the
                // outcome's own message. One of a type other than Exception would leave this block
                // and fail the test.
                std::rethrow_exception(outcome.error);
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), c.message) << c.what;
            }
        }
        EXPECT_TRUE(dev.WaitScriptDone()) << c.what << ": " << dev.Failure();
        // The exchange adds the CR LF to "M" itself. Exactly one request goes out in every case,
        // also where the link then fails.
        EXPECT_EQ(dev.Received(), "M\r\n") << c.what;
    }
}

// The error after a failed link is the same each time, and nothing more goes
// out; an over-long reply leaves the link usable.
TEST(Outcome, AFailedLinkStaysFailedAndAnOverlongReplyDoesNot) {
    {
        FakeDevice dev("127.0.0.1", 0);
        // CloseOrderly ends only the device's sending side, so the device can go on reading until
        // the client closes. A second request would therefore show up in Received.
        dev.ReadUntil("\r\n").CloseOrderly().WaitForPeerEnd();
        const auto client = ConnectClient(dev);
        EXPECT_EQ(device::Exchange(*client->Socket(), u"A").code, ErrorCode::Closed);
        const device::Outcome later = device::Exchange(*client->Socket(), u"B");
        EXPECT_EQ(later.status, Status::LinkFailed);
        EXPECT_EQ(later.code, ErrorCode::Closed);
        // The script's last step waits for the client's end of the connection, so the close has to
        // come before WaitScriptDone.
        client->Socket()->Close();
        EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
        EXPECT_EQ(dev.Received(), "A\r\n");
    }
    {
        FakeDevice dev("127.0.0.1", 0);
        // The 20000 nines are over the limit, and part of them may still be unread when the first
        // exchange ends. The second must drop that rest before it sends "B", or it would take
        // nines for its reply instead of "7".
        dev.ReadUntil("\r\n").Send(std::string(20000, '9') + "\r\n").ReadUntil("\r\n").Send("7\n");
        const auto client = ConnectClient(dev);
        EXPECT_EQ(device::Exchange(*client->Socket(), u"A").code, ErrorCode::Overlong);
        const device::Outcome next = device::Exchange(*client->Socket(), u"B");
        EXPECT_EQ(next.status, Status::Reply);
        EXPECT_EQ(next.reply, u"7");
        EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
    }
}

// A port on which nothing listens at 127.0.0.1: one that was just in use.
std::uint16_t ClosedPort() {
    FakeDevice gone("127.0.0.1", 0);
    // The port number is copied out before the device is destroyed on return, which gives up the
    // port.
    return gone.Port();
}

// The message is the window's, always; the code and the cause say why.
TEST(Outcome, AFailedConnectionSaysWhy) {
    // Every name lookup now fails with host not found, so the test needs no name server. The first
    // case still has to end as refused, which shows that a numeric address does not depend on the
    // resolver.
    const Resolver previous = SetResolver(
        [](const String&) { return sock::Addresses{{}, sock::error::kHostNotFound}; });
    const std::uint16_t closed = ClosedPort();
    const struct {
        const char16_t* address;
        ErrorCode code;
        const char16_t* cause;
    } cases[] = {
        {u"127.0.0.1", ErrorCode::Refused, u"Socket-Fehler # 10061Verbindung abgelehnt.\r\n"},
        {u"no-such-device.test", ErrorCode::Resolve,
         u"Socket-Fehler # 11001Host nicht gefunden.\r\n"},
        {u"  ", ErrorCode::Resolve, u"Kein Host angegeben."},
    };
    for (const auto& c : cases) {
        device::Connection connection;
        try {
            connection.Connect(c.address, closed, std::chrono::milliseconds(2000));
            ADD_FAILURE() << "connected";
        } catch (const device::EConnectionFailed& e) {
            EXPECT_EQ(e.Message(), u">connection failed<");
            EXPECT_EQ(e.Code(), c.code);
            EXPECT_EQ(e.Cause(), c.cause);
        }
        // After a failed attempt an exchange reports NotConnected whatever the attempt's own code
        // was. It is an Error rather than LinkFailed, and it has a code but no exception, so
        // callers cannot rely on the error being set whenever the code is.
        const device::Outcome outcome = connection.Exchange(u"M");
        EXPECT_EQ(outcome.code, ErrorCode::NotConnected);
        EXPECT_EQ(outcome.status, Status::Error);
        EXPECT_FALSE(outcome.error);
    }
    // The resolver outlives this test, so the earlier one is put back; otherwise later tests in
    // the same process would fail to resolve any name.
    SetResolver(previous);
}

}  // namespace
