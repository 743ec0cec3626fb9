// The reply side of a connection, with no I/O: the one owner of its reply
// state, and the input buffer the connection's readings frame lines from. It
// holds the buffer (a LineReader), the replies still owed by readings that
// gave up on them, and the line whose beginning was dropped. Every rule in
// time takes the time, a point on MonotonicClock.
//
// The device answers each request with one line, in order, and a line bears
// no mark of the request it answers. So a reading takes the first whole line
// that comes as its reply, and nothing is owed while it runs. A reading that
// gives up owes its line; before the next request goes out the link drops
// what has come and waits for the owed line, at most until kOwedFor after
// the reading that gave up on it started (OwedUntil). A line owed longer
// than that counts as lost.
//
// A line whose beginning was dropped (cut by a drop while it arrived, or
// reported as too long) has its rest dropped whenever it comes, up to and
// including its terminator: that rule is the stream's, not time's.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "IdIOHandlerStack.h"
#include "LineReader.h"

namespace device {

class ReplyReader final : public TIdInputBuffer {
public:
    using Clock = MonotonicClock;

    // Bytes as they come from the device.
    void Append(std::string_view bytes) override;

    // A reading's reply: the next whole line after the rest of a dropped
    // one. A line longer than a line may be raises, once: the rest of it is
    // dropped as it comes, with no further error, however it is cut.
    std::optional<std::string> TakeLine(char terminator) override;
    std::optional<std::string> AppendAndTakeLine(std::string_view bytes, char terminator) override;

    // The reading that started at started gave up on its reply.
    void GiveUp(Clock::time_point started);

    // Drops everything buffered at now. Each line it ends or holds whole
    // pays one owed reply, oldest first, and so does a line it cuts, whose
    // rest is then dropped as it comes. The rest of a line whose beginning
    // was dropped before pays none.
    void Drop(char terminator, Clock::time_point now);

    // Until when the oldest reply still owed at now may come; none when no
    // reply is owed any more at now.
    std::optional<Clock::time_point> OwedUntil(Clock::time_point now) const;

    // True while the rest of a line whose beginning was dropped is awaited.
    bool DroppingTail() const { return tail_; }

    void Clear() override;
    std::size_t Size() const override { return lines_.Size(); }
    std::string_view Bytes() const override { return lines_.Bytes(); }

private:
    bool DropTail(char terminator);
    void Pay(std::size_t lines, Clock::time_point now);
    void ForgetLost(Clock::time_point now);

    LineReader lines_;
    bool tail_ = false;
    std::deque<Clock::time_point> owedUntil_;  // one time per owed reply, oldest first
};

}  // namespace device
