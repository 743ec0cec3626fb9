// The command exchange through the I/O handler against a scripted device:
// the bytes on the wire, reply framing, the reading's deadline, leftovers,
// the line limit, and how the link's failures are reported. Whole exchanges
// are the device link's.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "DeviceLink.h"
#include "FakeDevice.h"
#include "LinkProbe.h"
#include "IdException.h"
#include "IdTCPClient.h"

namespace {

constexpr int kDeadlineMs = kReplyDeadlineMs;

String Exchange(TIdIOHandlerStack& link, const String& request) {
    return Reply(link, request);
}

void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::int64_t ElapsedSince(std::int64_t start) { return MonotonicMilliseconds() - start; }

// A request whose reading gets no whole line in time: empty text, the
// timed-out flag, and a return near the deadline (generous bounds).
void ExpectRequestEndsOnTheDeadline(TIdIOHandlerStack& link) {
    SendLine(link, u"SDO? 0x44f0,4LF");
    const auto start = MonotonicMilliseconds();
    EXPECT_EQ(ReadLine(link, kDeadlineMs), u"");
    const auto took = ElapsedSince(start);
    EXPECT_TRUE(link.ReadLnTimedout());
    EXPECT_GE(took, 90);
    EXPECT_LT(took, 1000);
}

TEST(Exchange, RequestGoesOutAsAscii7AndCrLf) {
    const std::pair<String, std::string> cases[] = {
        {u"SDO? 0x44f0,4LF",
         "\x53\x44\x4F\x3F\x20\x30\x78\x34\x34\x66\x30\x2C\x34\x4C\x46\x0D\x0A"},
        {u"SDO 0x4410,4,0LF", "SDO 0x4410,4,0LF\r\n"},
        {u"Nullpunkt \u00FC\u20AC", "Nullpunkt ??\r\n"},
        {u"", "\r\n"},
    };
    for (const auto& [text, bytes] : cases) {
        FakeDevice dev("127.0.0.1", 0);
        dev.WaitForPeerEnd();
        auto client = ConnectClient(dev);
        SendLine(*client->Socket(), text);
        client.reset();
        ASSERT_TRUE(dev.WaitScriptDone()) << dev.Failure();
        EXPECT_EQ(dev.Received(), bytes);
    }
}

TEST(Exchange, ReplyIsFramedAndDecoded) {
    const std::pair<std::string, String> cases[] = {
        {"0\r\n", u"0"},
        {"  0\t\n", u"  0\t"},
        {"\r\n", u""},
        {"0\r\r\n", u"0\r"},
        {"\xC4" "0\xC4\r\n", u"\uFFFD0\uFFFD"},
    };
    for (const auto& [reply, text] : cases) {
        FakeDevice dev("127.0.0.1", 0);
        dev.ReadUntil("\r\n").Send(reply);
        auto client = ConnectClient(dev);
        SendLine(*client->Socket(), u"SDO? 0x44f0,4LF");
        EXPECT_EQ(ReadLine(*client->Socket(), kDeadlineMs), text);
        EXPECT_FALSE(client->Socket()->ReadLnTimedout());
        EXPECT_EQ(client->Socket()->InputBuffer()->Size(), 0u);
    }
}

// A buffered line is returned at once; the next exchange drops what is left
// over and gets its own reply.
TEST(Exchange, ExtraLineIsBufferedButNeverAnswersTheNextCommand) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").Send("1\r\n2\r\n").ReadUntil("\r\n").Send("3\r\n");
    auto client = ConnectClient(dev);
    TIdIOHandlerStack& link = *client->Socket();
    SendLine(link, u"A");
    EXPECT_EQ(ReadLine(link, kDeadlineMs), u"1");
    Wait(50);
    EXPECT_EQ(link.InputBuffer()->Bytes(), "2\r\n");
    EXPECT_EQ(ReadLine(link, kDeadlineMs), u"2");
    EXPECT_FALSE(link.ReadLnTimedout());

    dev.WaitReceived(3);
    EXPECT_EQ(Exchange(link, u"B"), u"3");
}

TEST(Exchange, ReplyCompletedAfterTheDeadlineIsLateAndThenDropped) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").SendAfter(40, "0").SendAfter(80, "\r\n");
    dev.ReadUntil("\r\n").Send("1\r\n");
    auto client = ConnectClient(dev);
    TIdIOHandlerStack& link = *client->Socket();
    ExpectRequestEndsOnTheDeadline(link);
    EXPECT_EQ(link.InputBuffer()->Bytes(), "0");

    Wait(150);  // the late LF has come by now
    EXPECT_EQ(Exchange(link, u"SDO? 0x44f0,4LF"), u"1");
    EXPECT_FALSE(link.ReadLnTimedout());
}

// A late reply whose first part is there when the next exchange starts and
// whose rest comes after its request: neither part answers that exchange.
TEST(Exchange, LateReplyCutByTheNextExchangeIsDroppedWhole) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").SendAfter(150, "12.");
    dev.ReadUntil("\r\n").Send("5\r\n").Send("3.25\r\n");
    auto client = ConnectClient(dev);
    TIdIOHandlerStack& link = *client->Socket();
    EXPECT_EQ(Exchange(link, u"SDO? 0x44f0,4LF"), u"");
    ASSERT_TRUE(dev.WaitReceived(17));
    Wait(100);  // "12." has come by now
    EXPECT_EQ(Exchange(link, u"SDO? 0x44f0,4LF"), u"3.25");
}

TEST(Exchange, DripThatNeverCompletesInTimeEndsOnTheDeadline) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").Drip("12.3456\r\n", 20);
    auto client = ConnectClient(dev);
    TIdIOHandlerStack& link = *client->Socket();
    ExpectRequestEndsOnTheDeadline(link);
    EXPECT_GT(link.InputBuffer()->Size(), 0u);
    EXPECT_LT(link.InputBuffer()->Size(), 9u);
}

// The reading raises as soon as the limit is passed without an LF, and the
// buffer never holds more than one line's limit and one receive. The line is
// said once: what comes of it later is dropped without another error.
TEST(Exchange, StreamWithoutLfIsCutOffOnceWithBoundedMemory) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").Send(std::string(1 << 20, '7'));
    auto client = ConnectClient(dev);
    TIdIOHandlerStack& link = *client->Socket();
    SendLine(link, u"SDO? 0x44f0,4LF");
    EXPECT_THROW(ReadLine(link, 5000), EIdReadLnMaxLineLengthExceeded);
    EXPECT_LE(link.InputBuffer()->Size(),
              device::kMaxLineLength + sock::ClientSocket::kReceiveSize);
    EXPECT_EQ(ReadLine(link, 300), u"");
    EXPECT_TRUE(link.ReadLnTimedout());
    EXPECT_EQ(link.InputBuffer()->Size(), 0u);
}

// The line's rest, already there, goes with the next exchange's drop.
TEST(Exchange, OverLongLineRaisesOnceAndTheNextExchangeGetsItsReply) {
    FakeDevice dev("127.0.0.1", 0);
    const std::string tooLong = std::string(16385, '9') + "\r\n";
    dev.ReadUntil("\r\n").Send(tooLong).ReadUntil("\r\n").Send("0\r\n");
    auto client = ConnectClient(dev);
    TIdIOHandlerStack& link = *client->Socket();
    SendLine(link, u"SDO? 0x44f0,4LF");
    EXPECT_THROW(ReadLine(link, 1000), EIdReadLnMaxLineLengthExceeded);
    Wait(50);
    EXPECT_EQ(Exchange(link, u"SDO 0x4410,4,0LF"), u"0");
}

// The end is met by the reading, and by every sending after it, which then
// sends nothing.
TEST(Exchange, OrderlyCloseBeforeARequest) {
    FakeDevice dev("127.0.0.1", 0);
    dev.CloseOrderly().ReadUntil("\r\n").WaitForPeerEnd();
    auto client = ConnectClient(dev);
    TIdIOHandlerStack& link = *client->Socket();
    Wait(50);
    // The close is not seen yet: the request still goes out, and the reading
    // meets the end.
    EXPECT_THROW(Exchange(link, u"A"), EIdConnClosedGracefully);
    EXPECT_FALSE(link.Connected());
    EXPECT_FALSE(client->Connected());
    for (const char16_t* later : {u"B", u"C"}) {
        const device::Outcome outcome = device::Exchange(link, later);
        EXPECT_EQ(outcome.status, device::Status::LinkFailed);
        EXPECT_EQ(outcome.code, device::ErrorCode::Closed);
        EXPECT_EQ(outcome.message, u"Die Verbindung wurde erfolgreich geschlossen.");
        EXPECT_THROW(SendLine(link, later), EIdConnClosedGracefully);
    }
    ASSERT_TRUE(dev.WaitScriptDone()) << dev.Failure();
    EXPECT_EQ(dev.Received(), "A\r\n");
}

// The device ends the stream while a reply is owed: the wait for it ends
// there, the request still goes out, and the reading meets the end.
TEST(Exchange, EndWhileAReplyIsOwedIsMetByTheReading) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").Pause(300).CloseOrderly().ReadUntil("\r\n").WaitForPeerEnd();
    auto client = ConnectClient(dev);
    TIdIOHandlerStack& link = *client->Socket();
    EXPECT_EQ(Exchange(link, u"A"), u"");
    const std::int64_t start = MonotonicMilliseconds();
    EXPECT_THROW(Exchange(link, u"B"), EIdConnClosedGracefully);
    EXPECT_LT(ElapsedSince(start), 600);  // the end came about 200 ms in; the owed time was 900
    EXPECT_FALSE(link.Connected());
    client.reset();
    ASSERT_TRUE(dev.WaitScriptDone()) << dev.Failure();
    EXPECT_EQ(dev.Received(), "A\r\nB\r\n");
}

TEST(Exchange, OrderlyCloseAfterAPartialReplyKeepsItsBytes) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").Send("12.3").CloseOrderly();
    auto client = ConnectClient(dev);
    TIdIOHandlerStack& link = *client->Socket();
    SendLine(link, u"SDO? 0x44f0,4LF");
    EXPECT_THROW(ReadLine(link, 1000), EIdConnClosedGracefully);
    EXPECT_EQ(link.InputBuffer()->Bytes(), "12.3");
    EXPECT_THROW(ReadLine(link, 1000), EIdConnClosedGracefully);
    EXPECT_EQ(EIdConnClosedGracefully().Message(),
              u"Die Verbindung wurde erfolgreich geschlossen.");
}

TEST(Exchange, ResetDuringTheReadingIsASocketError) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").Pause(50).Reset();
    auto client = ConnectClient(dev);
    TIdIOHandlerStack& link = *client->Socket();
    SendLine(link, u"SDO? 0x44f0,4LF");
    try {
        ReadLine(link, 2000);
        FAIL() << "no error";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), 10054);
        EXPECT_EQ(e.Message(),
                  u"Socket-Fehler # 10054Die Verbindung wurde von Peer zurückgesetzt.\r\n");
    }
    EXPECT_TRUE(link.Connected());  // a failed call does not mark the link closed
}

TEST(Exchange, HandlerWithoutSocketSendsAndReadsNothing) {
    TIdIOHandlerStack link(nullptr);
    EXPECT_EQ(device::Exchange(link, u"A").code, device::ErrorCode::Closed);
    EXPECT_THROW(SendLine(link, u"A"), EIdConnClosedGracefully);
    EXPECT_THROW(ReadLine(link, kDeadlineMs), EIdConnClosedGracefully);
}

TEST(SocketErrorText, NumberAndTextSideBySide) {
    EXPECT_EQ(EIdSocketError(10060).Message(),
              u"Socket-Fehler # 10060Zeitüberschreitung der Verbindung.\r\n");
    EXPECT_EQ(EIdSocketError(12345).Message(), u"Socket-Fehler # 12345\r\n");
}

}  // namespace
