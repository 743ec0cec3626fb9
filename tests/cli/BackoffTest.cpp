// The reconnect's schedule with given times: the first attempt 0.1 s after
// the failure, each wait twice the one before from the end of the failed
// attempt (however long that took), never more than 5 s.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "Backoff.h"

namespace {

using cli::Backoff;
using namespace std::chrono_literals;

TEST(Backoff, DoublesFromTheEndOfEachAttemptUpToFiveSeconds) {
    const Backoff::Clock::time_point failedAt{1000s};
    Backoff backoff(failedAt);
    EXPECT_EQ(backoff.Due(), failedAt + 100ms);
    // Each attempt takes a while of its own (a --connect-timeout that ran out).
    const std::vector<std::chrono::milliseconds> attemptTook = {3ms,  250ms, 0ms, 1000ms,
                                                                20ms, 5000ms, 1ms, 7ms};
    const std::vector<std::chrono::milliseconds> waits = {200ms,  400ms,  800ms,  1600ms,
                                                          3200ms, 5000ms, 5000ms, 5000ms};
    Backoff::Clock::time_point now = backoff.Due();
    for (std::size_t i = 0; i < waits.size(); ++i) {
        now += attemptTook[i];
        backoff.Failed(now);
        EXPECT_EQ(backoff.Due() - now, waits[i]) << "after attempt " << i + 1;
        now = backoff.Due();
    }
}

}  // namespace
