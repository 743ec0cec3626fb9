// Extra lines that come before a request never answer it, however many came
// and whether they came with a late reply or an answered one; a device that
// never stops sending gets no request, and the exchange says so (flooded),
// with the link's buffer bounded throughout.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "DeviceLink.h"
#include "FakeDevice.h"
#include "LinkProbe.h"

namespace {

using device::ErrorCode;
using device::Status;

constexpr std::size_t kMaxBuffered = device::kMaxLineLength + sock::ClientSocket::kReceiveSize;

std::string Burst(std::size_t extraLines) {
    std::string bytes = "1\r\n";
    bytes.reserve(bytes.size() + 3 * extraLines);
    for (std::size_t i = 0; i < extraLines; ++i) bytes += "J\r\n";
    return bytes;
}

// Request 1 is answered, on time or 500 ms late, by its reply and a burst of
// extra lines in the same write; request 2 by "2". The second exchange gets
// "2", and both requests went out. The burst goes out in parts: a loaded
// machine that holds the device back between two parts for longer than the
// quiet before a request (its record says so) makes the case again, at most
// three times, the third checked whatever its record.
TEST(Burst, ExtraLinesNeverAnswerTheNextRequest) {
    const struct {
        std::size_t extraLines;
        int lateMs;
    } cases[] = {
        {20'000, 500}, {20'000, 0}, {400'000, 500}, {400'000, 0}, {4'000'000, 0},
    };
    for (const auto& c : cases) {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            FakeDevice dev("127.0.0.1", 0);
            dev.ReadUntil("\r\n").SendAfter(c.lateMs, Burst(c.extraLines));
            dev.ReadUntil("\r\n").Send("2\n");
            const auto client = ConnectClient(dev);
            TIdIOHandlerStack& link = *client->Socket();
            const device::Outcome first = device::Exchange(link, u"M");
            const auto start = MonotonicClock::now();
            const device::Outcome second = device::Exchange(link, u"M");
            const std::chrono::duration<double, std::milli> took = MonotonicClock::now() - start;
            EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
            const std::int64_t gapMs = dev.SendLargestGapMs();
            if (gapMs >= device::kQuietBeforeRequest.count() && attempt < 3) {
                std::printf("burst: %zu extra lines: attempt %d: the device paused %lld ms between "
                            "parts of its send (a loaded machine): the case is made again\n",
                            c.extraLines, attempt, static_cast<long long>(gapMs));
                continue;
            }
            EXPECT_EQ(first.status, c.lateMs > 0 ? Status::NoReply : Status::Reply) << c.extraLines;
            EXPECT_EQ(second.status, Status::Reply) << c.extraLines << " " << c.lateMs;
            EXPECT_EQ(second.reply, u"2") << c.extraLines << " " << c.lateMs;
            EXPECT_LE(link.InputBuffer()->Size(), kMaxBuffered);
            EXPECT_EQ(dev.Received(), "M\r\nM\r\n");
            std::printf("burst: %zu extra lines (%zu bytes), %d ms late: the next exchange "
                        "%.1f ms\n",
                        c.extraLines, 3 + 3 * c.extraLines, c.lateMs, took.count());
            break;
        }
    }
}

// A device that sends without a pause after its reply: the next exchange
// drops what comes for kFloodLimit, then ends as flooded without sending, and
// the link stays usable once the device stops.
// The scenario needs the device to write without a pause of
// kQuietBeforeRequest while the flooded exchange runs; a machine under load
// can hold the device back longer (its record says so), and then the case is
// made again; the third attempt is checked whatever its record, so a link
// that holds the device back itself still fails.
TEST(Burst, ADeviceThatNeverStopsSendingGetsNoRequest) {
    const int floodMs = static_cast<int>(device::kFloodLimit.count() + 1000);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        FakeDevice dev("127.0.0.1", 0);
        dev.ReadUntil("\r\n").Send("1\n").Flood(std::size_t{1} << 40, 'J', floodMs)
            .Send("\n").ReadUntil("\r\n").Send("3\n");
        const auto client = ConnectClient(dev);
        TIdIOHandlerStack& link = *client->Socket();
        EXPECT_EQ(device::Exchange(link, u"M").reply, u"1");
        // Bytes that come only after a request are its reply: the flood must be
        // under way before the next one.
        for (int i = 0; i < FakeDevice::kStepLimitMs && dev.FloodSent() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GT(dev.FloodSent(), 0u);
        const auto start = MonotonicClock::now();
        const device::Outcome flooded = device::Exchange(link, u"M");
        const auto took = MonotonicClock::now() - start;
        const std::int64_t gapMs = dev.FloodLargestGapMs();
        if (gapMs >= device::kQuietBeforeRequest.count()) {
            std::printf("flood: attempt %d: the device paused %lld ms between writes (a loaded "
                        "machine)%s\n",
                        attempt, static_cast<long long>(gapMs),
                        attempt < 3 ? ", so the case is made again" : "");
            if (attempt < 3) continue;
        }
        EXPECT_EQ(flooded.status, Status::Error);
        EXPECT_EQ(flooded.code, ErrorCode::Flooded);
        EXPECT_EQ(flooded.message, device::kFloodedMessage);
        EXPECT_TRUE(flooded.error);
        EXPECT_GE(took, device::kFloodLimit);
        EXPECT_LT(took, device::kFloodLimit + std::chrono::milliseconds(500));
        EXPECT_LE(link.InputBuffer()->Size(), kMaxBuffered);
        EXPECT_EQ(dev.Received(), "M\r\n");

        // Once the flood is over, the next request goes out and is answered.
        device::Outcome after;
        for (int i = 0; i < 5 && (after = device::Exchange(link, u"M")).code == ErrorCode::Flooded;
             ++i) {
        }
        EXPECT_EQ(after.reply, u"3");
        EXPECT_TRUE(dev.WaitScriptDone()) << dev.Failure();
        EXPECT_EQ(dev.Received(), "M\r\nM\r\n");
        std::printf("flood: %zu bytes sent, the longest pause between writes %lld ms\n",
                    dev.FloodSent(), static_cast<long long>(gapMs));
        break;
    }
}

}  // namespace
