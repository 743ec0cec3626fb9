#include "DeviceSimLog.h"

#include <chrono>
#include <cstdio>

namespace devicesim {

Log::Log() : writer_([this] { Write(); }) {}

Log::~Log() {
    if (writer_.joinable()) writer_.detach();
}

void Log::Line(std::string text) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (lines_.size() >= kBacklogLines) {
            ++dropped_;
            return;
        }
        lines_.push_back(std::move(text));
    }
    changed_.notify_all();
}

// Each line goes out in one write, flushed at once.
void Log::Write() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return !lines_.empty() || finishing_; });
        if (lines_.empty()) break;
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        if (dropped_ > 0 && lines_.empty()) {
            line += '\n';
            line += std::to_string(dropped_);
            line += " log lines dropped: the output was not read";
            dropped_ = 0;
        }
        hold.unlock();
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        hold.lock();
    }
    written_ = true;
    changed_.notify_all();
}

bool Log::Finish(int limitMs) {
    std::unique_lock<std::mutex> hold(lock_);
    finishing_ = true;
    changed_.notify_all();
    if (!changed_.wait_for(hold, std::chrono::milliseconds(limitMs), [this] { return written_; }))
        return false;
    hold.unlock();
    writer_.join();
    return true;
}

}  // namespace devicesim
