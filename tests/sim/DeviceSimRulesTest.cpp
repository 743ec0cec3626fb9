// The simulator's rules with times given: modes, late replies, time limits.
#include "DeviceSimRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace devicesim;

TEST(DeviceSimRules, ParsesModesAndRejectsMalformedOnes) {
    const auto lateEvery = ParseMode("late-every=3:150");
    // ASSERT rather than EXPECT: it leaves the test before the lines below dereference an empty
    // result.
    ASSERT_TRUE(lateEvery);
    EXPECT_EQ(lateEvery->mode, Mode::LateEvery);
    EXPECT_EQ(lateEvery->lateEvery, 3);
    EXPECT_EQ(lateEvery->delayMs, 150);
    // A delay of 0 is valid, whereas a count of 0 in late-every is refused below.
    const auto delay = ParseMode("delay=0");
    ASSERT_TRUE(delay);
    EXPECT_EQ(delay->mode, Mode::Delay);
    // Most of these break one rule each: a count of 0, a missing number, characters after a
    // number, a sign, or a delay of 600001, one above the highest that scripts accept too.
    // "Normal" fails because names are case-sensitive; "normal" is taken in a later test.
    for (const char* bad : {"late-every=0:150", "late-every=3", "late-every=3:", "late-every=:150",
                            "late-every=3:x", "late-every=3:150x", "late-every=-3:150",
                            "late-every=3:-1", "late-every=3:600001", "delay=", "delay=5ms",
                            "delay=-1", "Normal", ""}) {
        EXPECT_FALSE(ParseMode(bad)) << bad;
    }
}

TEST(DeviceSimRules, LateEveryDelaysOnlyEveryNthReplyOfAConnection) {
    const Behaviour behaviour = *ParseMode("late-every=3:150");
    // Requests count from 1, so request n is at index n - 1. With 3:150 the late ones are 3 and 6,
    // the multiples of 3.
    const int expected[] = {0, 0, 150, 0, 0, 150, 0};
    for (std::uint64_t n = 1; n <= 7; ++n) {
        const Answer answer = PlanAnswer(behaviour, "12.3456", n);
        EXPECT_EQ(answer, (Answer{{expected[n - 1], "12.3456\r\n"}})) << "request " << n;
    }
    // With a count of 1 even the first request is late, so the count doesn't skip a request at the
    // start.
    EXPECT_EQ(PlanAnswer(*ParseMode("late-every=1:20"), "0", 1).front().delayMs, 20);
}

TEST(DeviceSimRules, ModesBendTheReply) {
    using Then = Step::Then;
    // One request in one mode, with the device's own reply fixed at "0". The pairs for close and
    // reset show that the first request is hit and the second is answered as usual.
    struct Case {
        const char* mode;
        std::uint64_t request;
        // Delay, bytes to write and what follows; a case that leaves out the last part gets its
        // default. The high-bytes literal is split after \xC4 because a hex escape takes in every
        // hex digit after it, so the "0" would become part of the escape.
        Step step;
    } cases[] = {
        {"normal", 1, {0, "0\r\n"}},
        {"silent", 1, {0, ""}},
        {"cr-only", 1, {0, "0\r"}},
        {"two-lines", 1, {0, "0\r\nE2\r\n"}},
        {"high-bytes", 1, {0, "\xC4" "0\xB0\r\n"}},
        {"close", 1, {0, "", Then::CloseInOrder}},
        {"close", 2, {0, "0\r\n"}},
        {"reset", 1, {30, "", Then::Reset}},
        {"reset", 2, {0, "0\r\n"}},
    };
    for (const Case& c : cases) {
        // An answer is a list of steps, and each mode here gives a list of exactly one.
        EXPECT_EQ(PlanAnswer(*ParseMode(c.mode), "0", c.request), Answer{c.step})
            << c.mode << " " << c.request;
    }
    const Answer longLine = PlanAnswer(*ParseMode("long-line"), "0", 1);
    // 16385 bytes of line plus CR and LF make 16387. The size alone is checked, not the content.
    EXPECT_EQ(longLine.front().wire.size(), 16385u + 2);
}

TEST(DeviceSimRules, DescribeShowsEachStep) {
    using Then = Step::Then;
    // A delay of 0 and a default ending are left out of the text, so a plain reply shows as its
    // quoted bytes alone.
    EXPECT_EQ(Describe({{0, "0\r\n"}}), "\"0\\x0D\\x0A\"");
    EXPECT_EQ(Describe({{150, "R1\n"}, {50, "X1\n", Then::CloseInOrder}}),
              "\"R1\\x0A\" after 150 ms, then \"X1\\x0A\" after 50 ms, then closes");
    EXPECT_EQ(Describe({{30, "", Then::Reset}}), "nothing after 30 ms, then resets");
}

TEST(DeviceSimRules, DeviceAnswersBothCommandsAndNothingElse) {
    Device device(false, 1);
    // The letters LF are part of the command's text, not a line feed. Without them, with a blank
    // after them or in lower case, the command is unknown and gets E1.
    EXPECT_NE(device.Reply("SDO? 0x44f0,4LF"), "E1");
    EXPECT_EQ(device.Reply("SDO 0x4410,4,0LF"), "0");
    // The zeroing command before this moves the reading from near the start value to near 0; the
    // noise stays below 0.1.
    const double afterZeroing = std::stod(device.Reply("SDO? 0x44f0,4LF"));
    EXPECT_LT(std::abs(afterZeroing), 0.1);
    for (const char* other : {"SDO? 0x44f0,4", "SDO? 0x44f0,4LF ", "sdo? 0x44f0,4lf", ""})
        EXPECT_EQ(device.Reply(other), "E1") << other;
    // The first argument makes zeroing fail: the same command now gets "1" instead of "0".
    Device failing(true, 1);
    EXPECT_EQ(failing.Reply("SDO 0x4410,4,0LF"), "1");
}

// A value with noise: readings near the start value that differ from one
// to the next; the same seed gives the same readings, another seed others.
TEST(DeviceSimRules, ReadingsWanderAndRepeatWithTheSeed) {
    // Builds a new device on each call, so that two runs with one seed start from the same state.
    auto readings = [](std::uint32_t seed) {
        Device device(false, seed);
        std::vector<std::string> out;
        for (int i = 0; i < 20; ++i) out.push_back(device.Reply("SDO? 0x44f0,4LF"));
        return out;
    };
    const auto first = readings(7);
    EXPECT_EQ(readings(7), first);
    EXPECT_NE(readings(8), first);
    std::set<std::string> distinct(first.begin(), first.end());
    // Noise can give the same reading twice, so at least 11 different ones of 20 are enough.
    EXPECT_GT(distinct.size(), 10u);
    for (const std::string& reading : first)
        EXPECT_NEAR(std::stod(reading), Device::kStartValue, 0.1) << reading;
}

TEST(DeviceSimRules, ConnectionClockEndsAtTheNearerLimit) {
    // Stands for a limit that is not set, and is also what MsLeft returns when neither limit is
    // set.
    constexpr auto kNo = ConnectionClock::kNoLimit;
    using Limit = ConnectionClock::Limit;
    struct Case {
        // The idle limit moves with the last time heard, the end does not. With idle 1000, end
        // 1200 and heard at 500, the idle limit is at 1500, so at 1100 the end is nearer and 100
        // ms are left.
        std::int64_t idleMs, endMs, heardMs, nowMs;
        Limit reached;
        // Stays at 0 once a limit has passed: idle 1000 heard at 500 ends at 1500, and at 1600 the
        // result is 0, not -100.
        std::int64_t left;
    } cases[] = {
        {kNo, kNo, 0, 1000000, Limit::None, kNo},
        {kNo, 3000, 0, 2999, Limit::None, 1},
        {kNo, 3000, 0, 3000, Limit::End, 0},
        {1000, kNo, 0, 999, Limit::None, 1},
        {1000, kNo, 0, 1000, Limit::Idle, 0},
        {1000, kNo, 500, 1000, Limit::None, 500},   // heard again: the idle time starts anew
        {1000, 1200, 500, 1100, Limit::None, 100},  // the run ends before the idle limit
        {1000, 9000, 500, 1600, Limit::Idle, 0},
        {1000, 1200, 500, 1500, Limit::End, 0},     // both reached: the run's end counts
    };
    for (const Case& c : cases) {
        ConnectionClock clock(0, c.idleMs, c.endMs);
        clock.Heard(c.heardMs);
        EXPECT_EQ(clock.Reached(c.nowMs), c.reached)
            << c.idleMs << " " << c.endMs << " " << c.nowMs;
        EXPECT_EQ(clock.MsLeft(c.nowMs), c.left) << c.idleMs << " " << c.endMs << " " << c.nowMs;
    }
}

TEST(DeviceSimRules, PrintableEscapesControlAndHighBytes) {
    // Printable text stays as it is, while CR and LF become \x0D and \x0A.
    EXPECT_EQ(Printable("SDO? 0x44f0,4LF\r\n"), "SDO? 0x44f0,4LF\\x0D\\x0A");
    // The length is given because the text holds a zero byte, where a plain C string would end.
    // The backslash is escaped as well, so that a real one can't be taken for the start of an
    // escape.
    EXPECT_EQ(Printable(std::string("\\\xC4\0", 3)), "\\x5C\\xC4\\x00");
}
