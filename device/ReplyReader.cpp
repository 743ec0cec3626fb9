#include "ReplyReader.h"

#include <algorithm>

#include "IdException.h"

namespace device {

void ReplyReader::Append(std::string_view bytes) { lines_.Append(bytes); }

std::optional<std::string> ReplyReader::TakeLine(char terminator) {
    if (!DropTail(terminator)) return std::nullopt;
    try {
        return lines_.TakeLine(terminator);
    } catch (const EIdReadLnMaxLineLengthExceeded&) {
        tail_ = !lines_.DropLine(terminator);
        throw;
    }
}

// Bytes that come while a dropped line's rest is awaited go through the
// buffer, where that rest is dropped.
std::optional<std::string> ReplyReader::AppendAndTakeLine(std::string_view bytes, char terminator) {
    if (tail_) {
        Append(bytes);
        return TakeLine(terminator);
    }
    try {
        return lines_.AppendAndTakeLine(bytes, terminator);
    } catch (const EIdReadLnMaxLineLengthExceeded&) {
        tail_ = !lines_.DropLine(terminator);
        throw;
    }
}

// Readings start one after another, so the times stay in order.
void ReplyReader::GiveUp(Clock::time_point started) {
    ForgetLost(started);
    owedUntil_.push_back(started + kOwedFor);
}

// With nothing buffered nothing is paid, and a lost reply is forgotten by
// the next GiveUp or Drop that has something.
void ReplyReader::Drop(char terminator, Clock::time_point now) {
    if (!tail_ && lines_.Size() == 0) return;
    if (!DropTail(terminator)) return;
    const LineReader::Dropped dropped = lines_.DropAll(terminator);
    tail_ = dropped.cut;
    Pay(dropped.wholeLines + (dropped.cut ? 1 : 0), now);
}

std::optional<ReplyReader::Clock::time_point> ReplyReader::OwedUntil(Clock::time_point now) const {
    if (owedUntil_.empty()) return std::nullopt;
    const auto owed = std::upper_bound(owedUntil_.begin(), owedUntil_.end(), now);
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

void ReplyReader::Pay(std::size_t lines, Clock::time_point now) {
    ForgetLost(now);
    owedUntil_.erase(owedUntil_.begin(),
                     owedUntil_.begin() + static_cast<std::ptrdiff_t>(
                                              std::min(lines, owedUntil_.size())));
}

// A reply owed until a time that has come is lost.
void ReplyReader::ForgetLost(Clock::time_point now) {
    while (!owedUntil_.empty() && owedUntil_.front() <= now) owedUntil_.pop_front();
}

}  // namespace device
