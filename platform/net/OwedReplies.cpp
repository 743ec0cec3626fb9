/*
 * Counts owed lines up, and pays them off as their terminators are dropped or a discard takes them
 * whole.
 */
#include "OwedReplies.h"

#include <algorithm>

void OwedReplies::GiveUp(std::int64_t nowMs) {
    ++lines_;
    signSince_ = nowMs;
}

bool OwedReplies::LostByNow(std::int64_t nowMs) const {
    return lines_ > 0 && nowMs - signSince_ >= kForgetAfterMs;
}

void OwedReplies::Forget() {
    lines_ = 0;
    tail_ = 0;
}

bool OwedReplies::DropPart(std::size_t bytes) {
    const bool wasWithin = tail_ <= maxLineLength_;
    tail_ += bytes;
    return wasWithin && tail_ > maxLineLength_;
}

bool OwedReplies::DropEnd(std::size_t bytes) {
    // Tested before the reset, so a line's last chunk can still cross the limit.
    const bool crossed = DropPart(bytes);
    tail_ = 0;
    if (lines_ > 0) --lines_;
    return crossed;
}

void OwedReplies::PaidByDiscard(std::size_t wholeLines) {
    // The minimum keeps the unsigned count from wrapping: 1 owed and 3 whole leaves 0.
    lines_ -= std::min(lines_, wholeLines);
    tail_ = 0;
}
