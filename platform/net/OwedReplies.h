// The replies a connection still owes: one line for each reading that gave
// up on its reply (on its deadline or with an error), the bytes dropped so
// far of the owed line now arriving, and when the device last gave a sign of
// life. A plain value: every rule that depends on time takes the time.
//
// The device answers each request with one line, in order, and a line has no
// mark of the request it answers, so an owed line is dropped whenever it
// comes. A device that has been quiet for kForgetAfterMs since the last sign
// has lost what it owes, and the next line is taken as it stands again.
#pragma once

#include <cstddef>
#include <cstdint>

class OwedReplies {
public:
    static constexpr std::int64_t kForgetAfterMs = 1000;

    explicit OwedReplies(std::size_t maxLineLength) : maxLineLength_(maxLineLength) {}

    // A reading gave up on its reply at nowMs; that restarts the quiet time.
    void GiveUp(std::int64_t nowMs);
    // Bytes came from the device at nowMs.
    void Heard(std::int64_t nowMs) { signSince_ = nowMs; }
    // True when lines are owed and nothing was heard for kForgetAfterMs.
    bool LostByNow(std::int64_t nowMs) const;

    // Without a time, for the framing.
    void Owe() { ++lines_; }
    void Forget();
    std::size_t Lines() const { return lines_; }
    std::size_t TailBytes() const { return tail_; }

    // Bytes of the owed line now arriving were dropped: true when that makes
    // it longer than a line may be. That is said once per line, at the byte
    // that crosses the limit, however the bytes were cut into chunks.
    bool DropPart(std::size_t bytes);
    // The owed line's last bytes up to its terminator were dropped (bytes not
    // counting the terminator): one line fewer is owed. True as DropPart.
    bool DropEnd(std::size_t bytes);
    // A discard took what was buffered: lines it held whole pay off owed
    // ones, and the count of a tail starts again from nothing.
    void PaidByDiscard(std::size_t wholeLines);

private:
    std::size_t maxLineLength_;
    std::size_t lines_ = 0;
    std::size_t tail_ = 0;            // bytes of the owed line now arriving, since the last discard
    std::int64_t signSince_ = 0;      // the last reply given up on, or the last bytes that came
};
