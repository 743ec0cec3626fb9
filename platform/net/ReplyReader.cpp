#include "ReplyReader.h"

#include <algorithm>

#include "IdException.h"

std::optional<std::string> ReplyReader::TakeReply(char terminator) {
    if (!DropTail(terminator)) return std::nullopt;
    try {
        return lines_.TakeLine(terminator);
    } catch (const EIdReadLnMaxLineLengthExceeded&) {
        tail_ = !lines_.DropLine(terminator);
        throw;
    }
}

// Readings start one after another, so the times stay in order.
void ReplyReader::GiveUp(std::int64_t startedMs) {
    ForgetLost(startedMs);
    owedUntil_.push_back(startedMs + kOwedForMs);
}

void ReplyReader::Drop(char terminator, std::int64_t nowMs) {
    if (!DropTail(terminator)) return;
    const LineReader::Dropped dropped = lines_.DropAll(terminator);
    tail_ = dropped.cut;
    Pay(dropped.wholeLines + (dropped.cut ? 1 : 0), nowMs);
}

std::optional<std::int64_t> ReplyReader::OwedUntil(std::int64_t nowMs) const {
    const auto owed = std::upper_bound(owedUntil_.begin(), owedUntil_.end(), nowMs);
    if (owed == owedUntil_.end()) return std::nullopt;
    return *owed;
}

void ReplyReader::Clear() {
    lines_.Clear();
    tail_ = false;
    owedUntil_.clear();
}

// False while the rest of a dropped line has not fully come; its bytes are
// dropped as they come, so they never take room in the buffer.
bool ReplyReader::DropTail(char terminator) {
    if (tail_) tail_ = !lines_.DropLine(terminator);
    return !tail_;
}

void ReplyReader::Pay(std::size_t lines, std::int64_t nowMs) {
    ForgetLost(nowMs);
    owedUntil_.erase(owedUntil_.begin(),
                     owedUntil_.begin() + static_cast<std::ptrdiff_t>(
                                              std::min(lines, owedUntil_.size())));
}

// A reply owed until a time that has come is lost.
void ReplyReader::ForgetLost(std::int64_t nowMs) {
    while (!owedUntil_.empty() && owedUntil_.front() <= nowMs) owedUntil_.pop_front();
}
