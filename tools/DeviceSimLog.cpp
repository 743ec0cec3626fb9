/*
 * Gathers lines under a lock and hands them to standard output from one writer thread, which takes
 * the whole backlog, releases the lock and only then writes. Finish sets finishing_, and the
 * writer answers with written_ once the backlog is empty; both signals share changed_.
 */
#include "DeviceSimLog.h"

#include <chrono>
#include <cstdio>

namespace devicesim {

// writer_ is declared last, so the lock and the flags exist before the thread runs.
Log::Log() : writer_([this] { Write(); }) {}

Log::~Log() {
    if (writer_.joinable()) writer_.detach();
}

void Log::Line(std::string text) {
    std::lock_guard<std::mutex> hold(lock_);
    if (lines_.size() >= kBacklogLines) {
        ++dropped_;
        return;
    }
    lines_.push_back(std::move(text));
}

// What has gathered goes out in one write, flushed at once.
void Log::Write() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait_for(hold, std::chrono::milliseconds(kWriteEveryMs),
                          [this] { return finishing_; });
        if (lines_.empty() && finishing_) break;
        std::string text;
        for (const std::string& line : lines_) {
            text += line;
            text += '\n';
        }
        lines_.clear();
        if (dropped_ > 0) {
            text += std::to_string(dropped_);
            text += " log lines dropped: the output was not read\n";
            dropped_ = 0;
        }
        // Released for the write, so that Line can still take the lock while the output blocks.
        hold.unlock();
        if (!text.empty()) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        }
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
