// The reply side of a connection, with no I/O: the one owner of its reply
// state. It holds the input buffer (a LineReader), the replies still owed by
// readings that gave up on them, and the line whose beginning was dropped.
// A plain value: every rule in time takes the time, in milliseconds on one
// monotonic clock.
//
// The device answers each request with one line, in order, and a line bears
// no mark of the request it answers. So a reading takes the first whole line
// that comes as its reply, and nothing is owed while it runs. A reading that
// gives up owes its line; before the next request goes out the connection
// drops what has come and waits for the owed line, at most until
// kOwedForMs after the reading that gave up on it started (OwedUntil). A
// line owed longer than that counts as lost.
//
// A line whose beginning was dropped (cut by a drop while it arrived, or
// reported as too long) has its rest dropped whenever it comes, up to and
// including its terminator: that rule is the stream's, not time's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "LineReader.h"

class ReplyReader {
public:
    static constexpr std::size_t kMaxLineLength = LineReader::kMaxLineLength;
    static constexpr std::int64_t kOwedForMs = 1000;

    // Bytes as they come from the device.
    void Append(std::string_view bytes) { lines_.Append(bytes); }

    // A reading's reply: the next whole line after the rest of a dropped
    // one. A line longer than a line may be raises, once: the rest of it is
    // dropped as it comes, with no further error, however it is cut.
    std::optional<std::string> TakeReply(char terminator);

    // The reading that started at startedMs gave up on its reply.
    void GiveUp(std::int64_t startedMs);

    // Drops everything buffered at nowMs. Each line it ends or holds whole
    // pays one owed reply, oldest first, and so does a line it cuts, whose
    // rest is then dropped as it comes. The rest of a line whose beginning
    // was dropped before pays none.
    void Drop(char terminator, std::int64_t nowMs);

    // Until when the oldest reply still owed at nowMs may come; none when no
    // reply is owed any more at nowMs.
    std::optional<std::int64_t> OwedUntil(std::int64_t nowMs) const;

    // True while the rest of a line whose beginning was dropped is awaited.
    bool DroppingTail() const { return tail_; }

    void Clear();
    std::size_t Size() const { return lines_.Size(); }
    std::string_view Bytes() const { return lines_.Bytes(); }

private:
    bool DropTail(char terminator);
    void Pay(std::size_t lines, std::int64_t nowMs);
    void ForgetLost(std::int64_t nowMs);

    LineReader lines_;
    bool tail_ = false;
    std::deque<std::int64_t> owedUntil_;  // one time per owed reply, oldest first
};
