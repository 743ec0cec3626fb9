// Every way a device can misbehave, one family per test, each against the
// device link's exchange, the one the window and the command-line tool make:
// the result or the exact error, and what the next exchange does.
// Devices listen on loopback only; every loop that sends is bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "DeviceLink.h"
#include "FakeDevice.h"
#include "LinkProbe.h"
#include "IdException.h"
#include "IdTCPClient.h"

namespace {

constexpr int kDeadlineMs = kReplyDeadlineMs;
const std::string kMeasure = StringToUtf8(String(device::kMeasureCommand));
constexpr std::size_t kMaxBuffered =
    device::kMaxLineLength + sock::ClientSocket::kReceiveSize;

const std::string kClosed = "! Die Verbindung wurde erfolgreich geschlossen.";
const std::string kOverLong = "! Max. Zeilenl\xC3\xA4nge \xC3\xBC" "berschritten.";

String Exchange(TIdIOHandlerStack& link) {
    return Reply(link, String(device::kMeasureCommand));
}

// The exchange's reply in UTF-8, or "! " and the message of what it raised.
std::string Outcome(TIdIOHandlerStack& link) {
    try {
        return StringToUtf8(Exchange(link));
    } catch (const Exception& e) {
        return "! " + StringToUtf8(e.Message());
    }
}

std::string Requests(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += kMeasure + "\r\n";
    return bytes;
}

// The device never answers, whether it reads or not, whether it even took
// the connection: every exchange ends on the deadline. Each after the first
// waits first for the reply owed, at most until a second after the reading
// before it started, and never much longer.
TEST(Faults, NoReply) {
    const struct {
        const char* what;
        bool accepts;
    } cases[] = {{"accepts and never reads", true}, {"never accepts", false}};
    for (const auto& c : cases) {
        FakeDevice dev("127.0.0.1", 0);
        dev.Pause(10 * FakeDevice::kStepLimitMs);
        auto client = ConnectClient(dev, c.accepts);
        // The wait is measured from the exchange before, whose reading began
        // after it started: so a reading that ran late does not shorten it.
        std::int64_t previousStart = 0;
        for (int i = 0; i < 4; ++i) {
            const std::int64_t start = MonotonicMilliseconds();
            EXPECT_EQ(Outcome(*client->Socket()), "") << c.what;
            const std::int64_t end = MonotonicMilliseconds();
            const int owed = i == 0 ? 0 : kOwedForMs - kDeadlineMs;
            if (i == 0) {
                EXPECT_GE(end - start, kDeadlineMs - 10) << c.what;
            } else {
                EXPECT_GE(end - previousStart, kOwedForMs + kDeadlineMs - 10) << c.what << " " << i;
            }
            EXPECT_LT(end - start, owed + kDeadlineMs + 500) << c.what << " " << i;
            EXPECT_TRUE(client->Socket()->ReadLnTimedout());
            previousStart = start;
        }
    }
}

// The first request is answered after delayMs, every later one at once (but
// after the one before). The next exchange starts as soon as the first has
// ended: it waits for the late reply when that comes within a second of the
// first reading's start, and gets its own. The device answers in turn, so
// once the second reply has come the first has too, and a third exchange
// gets its own. A reply that must count as in time comes 90 ms before
// the deadline, one that must count as late 25 ms after it.
TEST(Faults, LateReply) {
    const struct {
        int delayMs;
        std::vector<std::string> first;  // what the first exchange may give
        std::string second;
    } cases[] = {
        {10, {"R1"}, "R2"},  {99, {"R1", ""}, "R2"}, {125, {""}, "R2"},
        {150, {""}, "R2"},   {400, {""}, "R2"},      {850, {""}, "R2"},
    };
    for (const auto& c : cases) {
        FakeDevice dev("127.0.0.1", 0);
        dev.AnswerNumbered({c.delayMs, 0, 0});
        auto client = ConnectClient(dev);
        TIdIOHandlerStack& link = *client->Socket();
        const std::string first = Outcome(link);
        EXPECT_NE(std::find(c.first.begin(), c.first.end(), first), c.first.end())
            << c.delayMs << " ms: " << first;
        EXPECT_EQ(Outcome(link), c.second) << c.delayMs << " ms";
        EXPECT_EQ(Outcome(link), "R3") << c.delayMs << " ms";
        EXPECT_LE(link.InputBuffer()->Size(), 0u);
        EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
    }
}

// Nine bytes, one every 30 ms: the line is whole only well after the
// deadline. The exchange ends on its deadline, keeping the bytes that came;
// the next one drops them and the rest, and gets its own reply.
TEST(Faults, DrippedReply) {
    const std::string drip = "12.3456\r\n";
    for (int attempt = 1; attempt <= 3; ++attempt) {
        FakeDevice dev("127.0.0.1", 0);
        dev.ReadUntil("\r\n").Drip(drip, 30).ReadUntil("\r\n").Send("R2\r\n");
        auto client = ConnectClient(dev);
        TIdIOHandlerStack& link = *client->Socket();
        const std::int64_t start = MonotonicMilliseconds();
        const std::string first = Outcome(link);
        const std::int64_t end = MonotonicMilliseconds();
        const std::int64_t took = end - start;
        const std::size_t buffered = link.InputBuffer()->Size();
        ASSERT_TRUE(dev.WaitSent(drip.size()));  // the drip is over
        // The case needs the first byte well within the reading and the line
        // end after it, and the reading to end on time; a loaded machine may
        // not keep that (the device's record and the clock tell), and then
        // the case is made again. The third attempt is checked whatever.
        const std::int64_t firstByte = dev.SentAtMs(1) - start;
        const std::int64_t lineEnd = dev.SentAtMs(drip.size()) - end;
        const bool kept = firstByte <= kDeadlineMs - 30 && lineEnd > 0 && took < kDeadlineMs + 50;
        if (!kept && attempt < 3) {
            std::printf("attempt %d: the first byte went out %lld ms into the reading, the line end "
                        "%lld ms after it ended, the reading took %lld ms (a loaded machine): the "
                        "case is made again\n",
                        attempt, static_cast<long long>(firstByte), static_cast<long long>(lineEnd),
                        static_cast<long long>(took));
            continue;
        }
        EXPECT_EQ(first, "");
        EXPECT_TRUE(link.ReadLnTimedout());
        EXPECT_GE(took, kDeadlineMs - 10);
        EXPECT_LT(took, 1000);
        EXPECT_GT(buffered, 0u);
        EXPECT_LT(buffered, drip.size());
        EXPECT_EQ(Outcome(link), "R2");
        EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
        break;
    }
}

// A line ended by CR alone never ends: each exchange ends on the deadline,
// and what the device sends does not pile up.
TEST(Faults, CrOnlyLineEnds) {
    FakeDevice dev("127.0.0.1", 0);
    for (int i = 0; i < 5; ++i) dev.ReadUntil("\r\n").Send("0\r");
    auto client = ConnectClient(dev);
    TIdIOHandlerStack& link = *client->Socket();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Outcome(link), "") << i;
        EXPECT_TRUE(link.ReadLnTimedout());
        EXPECT_LE(link.InputBuffer()->Size(), 2u);
    }
    EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
}

// The first line answers; the others never answer a later command.
TEST(Faults, SeveralLinesPerRequest) {
    for (const int lines : {2, 10}) {
        std::string reply;
        for (int i = 1; i <= lines; ++i) reply.append("L").append(std::to_string(i)).append("\r\n");
        FakeDevice dev("127.0.0.1", 0);
        dev.ReadUntil("\r\n").Send(reply).ReadUntil("\r\n").Send("R2\r\n");
        dev.ReadUntil("\r\n").Send("R3\r\n");
        auto client = ConnectClient(dev);
        TIdIOHandlerStack& link = *client->Socket();
        EXPECT_EQ(Outcome(link), "L1") << lines;
        EXPECT_EQ(Outcome(link), "R2") << lines;
        EXPECT_EQ(Outcome(link), "R3") << lines;
        EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
    }
}

// The limit counts the bytes before the LF, a CR among them. An over-long
// line is dropped whole by the next exchange, which gets its own reply.
TEST(Faults, LongLines) {
    const std::size_t max = device::kMaxLineLength;
    const struct {
        std::string reply;
        std::string first;
    } cases[] = {
        {std::string(max, '7') + "\n", std::string(max, '7')},
        {std::string(max - 1, '7') + "\r\n", std::string(max - 1, '7')},
        {std::string(max + 1, '7') + "\n", kOverLong},
        {std::string(max, '7') + "\r\n", kOverLong},
    };
    for (const auto& c : cases) {
        FakeDevice dev("127.0.0.1", 0);
        dev.ReadUntil("\r\n").Send(c.reply).ReadUntil("\r\n").Send("R2\r\n");
        auto client = ConnectClient(dev);
        TIdIOHandlerStack& link = *client->Socket();
        EXPECT_EQ(Outcome(link), c.first) << c.reply.size();
        EXPECT_EQ(Outcome(link), "R2") << c.reply.size();
        EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
    }
}

// A line over the limit is said once, by the exchange it answers, however
// it comes; the next exchange drops its rest without another error and gets
// its own reply.
TEST(Faults, OverLongLineIsSaidOnce) {
    const std::string line(40000, '7');
    const struct {
        const char* what;
        std::string first;    // sent after the first request
        std::string between;  // sent 20 ms after that
        std::string second;   // sent after the second request
    } cases[] = {
        {"40,000 bytes at once", line + "\r\n", "", "R2\r\n"},
        {"the rest between the exchanges", line.substr(0, 16385), line.substr(16385) + "\r\n",
         "R2\r\n"},
        {"the rest after the next request", line.substr(0, 16385), "",
         line.substr(16385) + "\r\nR2\r\n"},
    };
    for (const auto& c : cases) {
        FakeDevice dev("127.0.0.1", 0);
        dev.ReadUntil("\r\n").Send(c.first).SendAfter(20, c.between);
        dev.ReadUntil("\r\n").Send(c.second);
        auto client = ConnectClient(dev);
        TIdIOHandlerStack& link = *client->Socket();
        EXPECT_EQ(Outcome(link), kOverLong) << c.what;
        // what comes before the next request is here
        ASSERT_TRUE(dev.WaitSent(c.first.size() + c.between.size())) << c.what;
        EXPECT_EQ(Outcome(link), "R2") << c.what;
        EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
    }
}

// 64 MiB without an LF, as fast as the link takes it. The first exchange
// raises the over-long error, every later one ends on the deadline, or, while
// the stream goes on for the flood limit before a request, as flooded; the
// buffer stays bounded.
TEST(Faults, EndlessStreamWithoutLf) {
    constexpr std::size_t kFlood = std::size_t{64} << 20;
    constexpr int kFloodLimitMs = 20000;
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").Flood(kFlood, '7', kFloodLimitMs);
    auto client = ConnectClient(dev);
    TIdIOHandlerStack& link = *client->Socket();
    const std::int64_t start = MonotonicMilliseconds();
    const std::string flood = "! " + StringToUtf8(device::kFloodedMessage);
    int overLong = 0;
    int flooded = 0;
    int empty = 0;
    std::size_t mostBuffered = 0;
    while (!dev.WaitScriptDone(0) && MonotonicMilliseconds() - start < kFloodLimitMs + 5000) {
        const std::string outcome = Outcome(link);
        if (outcome == kOverLong) {
            ++overLong;
        } else if (outcome == flood) {
            ++flooded;
        } else {
            ASSERT_EQ(outcome, "");
            ++empty;
        }
        mostBuffered = std::max(mostBuffered, link.InputBuffer()->Size());
        ASSERT_LE(link.InputBuffer()->Size(), kMaxBuffered);
    }
    EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
    EXPECT_EQ(overLong, 1);
    std::printf("flood: %zu bytes in %lld ms, %d over-long, %d flooded, %d empty, at most %zu "
                "buffered\n",
                dev.FloodSent(), static_cast<long long>(MonotonicMilliseconds() - start),
                overLong, flooded, empty, mostBuffered);
}

TEST(Faults, BytesOutsideAscii7) {
    std::string high;
    for (int b = 0x80; b <= 0xFF; ++b) high.push_back(static_cast<char>(b));
    const struct {
        std::string reply;
        String text;
    } cases[] = {
        {high + "\r\n", String(128, u'\uFFFD')},
        {"\xFF" "1.5\x80\r\n", u"\uFFFD" "1.5\uFFFD"},
        {" \xC4 \r\n", u"\uFFFD"},
    };
    for (const auto& c : cases) {
        FakeDevice dev("127.0.0.1", 0);
        dev.ReadUntil("\r\n").Send(c.reply);
        auto client = ConnectClient(dev);
        const String text = Exchange(*client->Socket());
        EXPECT_EQ(text, c.text);
        for (const char16_t unit : text) EXPECT_TRUE(unit <= 0x7F || unit == u'\uFFFD');
    }
}

// The device ends the stream before or after a request, closing its socket
// or only its sending side. The reading that meets the end raises; every
// later exchange raises before it sends anything.
TEST(Faults, OrderlyEnd) {
    const struct {
        const char* what;
        bool afterRequest;
        bool halfClose;
    } cases[] = {
        {"close before a request", false, false},
        {"close after a request", true, false},
        {"half-close before a request", false, true},
        {"half-close after a request", true, true},
    };
    for (const auto& c : cases) {
        FakeDevice dev("127.0.0.1", 0);
        if (c.afterRequest) dev.ReadUntil("\r\n");
        if (c.halfClose) {
            dev.CloseOrderly();
        } else {
            dev.CloseFully();
        }
        auto client = ConnectClient(dev);
        TIdIOHandlerStack& link = *client->Socket();
        if (!c.afterRequest) {
            ASSERT_TRUE(dev.WaitScriptDone()) << dev.Failure();  // the end is here
        }
        EXPECT_EQ(Outcome(link), kClosed) << c.what;
        EXPECT_FALSE(link.Connected()) << c.what;
        if (c.halfClose) {
            ASSERT_TRUE(dev.WaitReceived(Requests(1).size())) << c.what;
        }
        EXPECT_EQ(Outcome(link), kClosed) << c.what;
        EXPECT_EQ(Outcome(link), kClosed) << c.what;
        if (c.halfClose) {
            client.reset();
            ASSERT_TRUE(dev.WaitScriptDone()) << dev.Failure();
            EXPECT_EQ(dev.Received(), Requests(1)) << c.what;
        }
    }
}

// Many links at once, each answering its requests after random delays of
// 0 to 200 ms: an exchange returns its own reply or nothing, never another.
TEST(Faults, LateRepliesNeverAnswerAnotherCommand) {
    constexpr int kLinks = 10;
    constexpr int kRuns = 100;
    const char* given = std::getenv("SORVIN_FAULT_SEED");
    const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                                : std::random_device{}();
    struct Tally {
        int inTime = 0, empty = 0, wrong = 0;
        std::string firstWrong, failure;
    };
    std::vector<Tally> tallies(kLinks);
    const std::int64_t start = MonotonicMilliseconds();
    std::vector<std::thread> threads;
    for (int l = 0; l < kLinks; ++l) {
        threads.emplace_back([&, l] {
            Tally& t = tallies[l];
            std::mt19937 rng(seed + static_cast<unsigned>(l));
            std::uniform_int_distribution<int> delay(0, 200);
            std::vector<int> delays(kRuns);
            for (int& d : delays) d = delay(rng);
            try {
                FakeDevice dev("127.0.0.1", 0);
                dev.AnswerNumbered(delays);
                auto client = ConnectClient(dev);
                for (int k = 1; k <= kRuns; ++k) {
                    const std::string got = StringToUtf8(Exchange(*client->Socket()));
                    if (got.empty()) {
                        ++t.empty;
                    } else if (got == std::string("R").append(std::to_string(k))) {
                        ++t.inTime;
                    } else if (t.wrong++ == 0) {
                        t.firstWrong = std::string("exchange ")
                                           .append(std::to_string(k))
                                           .append(" got ")
                                           .append(got);
                    }
                }
            } catch (const std::exception& e) {  // Exception among them
                t.failure = e.what();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    Tally all;
    for (const Tally& t : tallies) {
        EXPECT_EQ(t.failure, "");
        EXPECT_EQ(t.wrong, 0) << t.firstWrong;
        all.inTime += t.inTime;
        all.empty += t.empty;
        all.wrong += t.wrong;
    }
    EXPECT_EQ(all.inTime + all.empty + all.wrong, kLinks * kRuns);
    EXPECT_GT(all.inTime, 0);
    EXPECT_GT(all.empty, 0);
    std::printf("seed %u (SORVIN_FAULT_SEED): %d runs, %d in time, %d empty, %d wrong, %lld ms\n",
                seed, kLinks * kRuns, all.inTime, all.empty, all.wrong,
                static_cast<long long>(MonotonicMilliseconds() - start));
}

}  // namespace
