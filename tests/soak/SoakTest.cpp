// The soak: a long run of the device link's exchanges against
// the device simulator in a process of its own. Every reply must be the
// right one, and once the run has warmed up the process's memory and open
// handles must not grow.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "DeviceLink.h"
#include "LinkProbe.h"
#include "DeviceProcess.h"
#include "IdTCPClient.h"
#include "ProcessStats.h"
#include "TestAddresses.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_UNDER_ASAN 1
#endif
#endif

namespace {

// Under Wine an exchange costs about ten times what it costs natively, hence
// the shorter run.
#if defined(_WIN32)
constexpr int kExchanges = 10'000;
#else
constexpr int kExchanges = 100'000;
#endif
// Each build soaks on an address of its own, so builds may soak at once.
const std::string kAddress = test_address::Address(test_address::kSoak);
constexpr std::uint16_t kDevicePort = device::kDevicePort;
constexpr int kWarmUp = 1'000;

// After the warm-up every buffer the link keeps (its receive chunk, the line
// reader's storage) has its final size, and an exchange allocates only
// short-lived strings. What is left is the allocator's and the system's own
// rounding: measured, 64 KiB of private bytes under Wine and 130 KiB
// resident natively. The slack is above that and below what a leak of one
// 32-byte block per exchange (48 bytes with the heap's own header) adds over
// the run: 4.5 MiB natively, 420 KiB under Wine. A handle or two may be
// opened once by the system on a first use that falls after the warm-up;
// one socket or event per exchange would be thousands.
#if defined(_WIN32)
constexpr std::uint64_t kMemorySlackBytes = 256 << 10;
#else
constexpr std::uint64_t kMemorySlackBytes = 1 << 20;
#endif
constexpr std::int64_t kHandleSlack = 2;

const String kMeasure(device::kMeasureCommand);
const String kZeroing(device::kZeroingCommand);

// The simulator's reading: an optional minus, digits, a point, four digits.
bool IsReading(const String& reply) {
    std::size_t i = reply.size() > 0 && reply[0] == u'-' ? 1 : 0;
    const std::size_t digitsStart = i;
    while (i < reply.size() && reply[i] >= u'0' && reply[i] <= u'9') ++i;
    if (i == digitsStart || i + 5 != reply.size() || reply[i] != u'.') return false;
    for (++i; i < reply.size(); ++i) {
        if (reply[i] < u'0' || reply[i] > u'9') return false;
    }
    return true;
}

String Exchange(TIdTCPClient& client, const String& request) {
    return Receive(&client, request);
}

struct Mismatches {
    int count = 0;
    int first = -1;
    String firstReply;
};

// Exchanges numbered from..to-1: the even ones measure, the odd ones zero.
void RunExchanges(TIdTCPClient& client, int from, int to, Mismatches& mismatches) {
    for (int i = from; i < to; ++i) {
        const bool measure = i % 2 == 0;
        const String reply = Exchange(client, measure ? kMeasure : kZeroing);
        if (measure ? IsReading(reply) : device::IsZeroed(reply)) continue;
        if (mismatches.count++ == 0) {
            mismatches.first = i;
            mismatches.firstReply = reply;
        }
    }
}

double MiB(std::uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

void Print(const char* when, const ProcessStats& stats) {
    std::printf("[ soak     ] %-6s resident %.2f MiB, private %.2f MiB, handles %lld\n", when,
                MiB(stats.residentBytes), MiB(stats.privateBytes),
                static_cast<long long>(stats.handles));
}

TEST(ReadingShape, TellsTheSimulatorsReadingFromOtherReplies) {
    for (const char16_t* reading : {u"12.3456", u"-0.0012", u"0.0000", u"123.4567"}) {
        EXPECT_TRUE(IsReading(reading)) << StringToUtf8(reading);
    }
    for (const char16_t* other : {u"", u"0", u"E1", u"12.345", u"12.34567", u".1234", u"-",
                                  u"--1.0000", u"1.2a34", u"12,3456"}) {
        EXPECT_FALSE(IsReading(other)) << StringToUtf8(other);
    }
}

TEST(DeviceProcess, ListensUntilStopped) {
    DeviceProcess sim(kAddress, kDevicePort + 1);
    EXPECT_TRUE(sim.Running());
    {
        TIdTCPClient client(nullptr);
        client.SetHost(Utf8ToString(kAddress));
        client.SetPort(kDevicePort + 1);
        client.Connect();
        EXPECT_EQ(Exchange(client, u"NOPE"), u"E1");
    }
    sim.Stop();
    EXPECT_FALSE(sim.Running());
    TIdTCPClient late(nullptr);
    late.SetHost(Utf8ToString(kAddress));
    late.SetPort(kDevicePort + 1);
    EXPECT_ANY_THROW(late.Connect());
}

TEST(Soak, ExchangesKeepMemoryAndHandlesFlat) {
    DeviceProcess sim(kAddress, kDevicePort);  // before any socket of ours, see DeviceProcess
    TIdTCPClient client(nullptr);
    TIdTCPClient* connection = nullptr;
    device::Connect(connection, client, Utf8ToString(kAddress));

    Mismatches mismatches;
    RunExchanges(client, 0, kWarmUp, mismatches);
    const ProcessStats before = CurrentProcessStats();
    const auto start = std::chrono::steady_clock::now();
    RunExchanges(client, kWarmUp, kExchanges, mismatches);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const ProcessStats after = CurrentProcessStats();

    const int measured = kExchanges - kWarmUp;
    std::printf("[ soak     ] %d exchanges after %d of warm-up in %.2f s: %.0f exchanges/s, "
                "%d mismatches\n",
                measured, kWarmUp, seconds, measured / seconds, mismatches.count);
    Print("before", before);
    Print("after", after);

    EXPECT_EQ(mismatches.count, 0) << "first at exchange " << mismatches.first << ": \""
                                   << StringToUtf8(mismatches.firstReply) << "\"";
    EXPECT_LE(after.handles, before.handles + kHandleSlack);
#if defined(SOAK_UNDER_ASAN)
    // The sanitizer holds freed blocks back on purpose, so memory grows with
    // every allocation; leaks are its own leak checker's to find.
    std::printf("[ soak     ] memory not bounded under AddressSanitizer\n");
#else
    EXPECT_LE(after.privateBytes, before.privateBytes + kMemorySlackBytes);
    EXPECT_LE(after.residentBytes, before.residentBytes + kMemorySlackBytes);
#endif
    EXPECT_TRUE(sim.Running()) << "the simulator ended during the run";
}

}  // namespace
