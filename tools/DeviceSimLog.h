// The simulator's log: one line per event on standard output, written by a
// thread of its own, so that no reply ever waits for it. The writer wakes
// every kWriteEveryMs and writes what has gathered in one go, so that a
// busy simulator does not wake it once per line. When the output is not read
// (a pipe that nobody empties), lines beyond a small backlog are dropped and
// counted; the count is written once the output moves again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace devicesim {

class Log {
public:
    static constexpr std::size_t kBacklogLines = 1000;
    static constexpr int kWriteEveryMs = 20;

    Log();
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Never waits for the output.
    void Line(std::string text);
    // Writes what is left, waiting at most limitMs; false when the output
    // did not take it in time (the writer is then stuck, and the process
    // must end without flushing its streams).
    bool Finish(int limitMs);

private:
    void Write();

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::string> lines_;
    std::size_t dropped_ = 0;
    bool finishing_ = false;
    bool written_ = false;
    std::thread writer_;
};

}  // namespace devicesim
