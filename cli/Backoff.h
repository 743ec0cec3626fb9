// When to try to connect again after a link failed (--reconnect): the first
// attempt kFirstWait after the failure, each later one after twice the wait
// before it, counted from the end of the failed attempt, the wait never more
// than kLongestWait. No I/O and no clock of its own: the times are given.
#pragma once

#include <algorithm>
#include <chrono>

namespace cli {

class Backoff {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFirstWait{100};
    static constexpr std::chrono::milliseconds kLongestWait{5000};

    explicit Backoff(Clock::time_point failedAt) : due_(failedAt + kFirstWait) {}

    // When the next attempt is due.
    Clock::time_point Due() const { return due_; }

    // An attempt that ended at endedAt without a connection: the next one
    // waits twice as long as this one did, up to kLongestWait.
    void Failed(Clock::time_point endedAt) {
        wait_ = std::min<Clock::duration>(wait_ * 2, kLongestWait);
        due_ = endedAt + wait_;
    }

private:
    Clock::time_point due_;
    Clock::duration wait_ = kFirstWait;
};

}  // namespace cli
