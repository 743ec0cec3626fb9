// The one-line progress that sorvin-cli keeps on a terminal while a run of
// several exchanges goes on, for example
//   1234 of 10000, 5 misses, last 12.3456, 0:42 left
// No I/O: it gives the text to write and takes the time as an argument.
// The line is redrawn in place with a carriage return and padded with blanks
// to one column short of the terminal's width (so it never wraps, and each
// line covers the one before); clearing writes blanks over it and returns to
// the line's start. Carriage return and blanks work on every terminal and on
// every Windows console, where an ANSI erase needs a console with virtual
// terminal processing switched on.
#pragma once

#include <cstdint>
#include <string>

#include "Arguments.h"
#include "Report.h"

namespace cli {

// At most one redraw in this time, so a fast run spends no time on the terminal.
inline constexpr std::int64_t kProgressPeriodUs = 200'000;
// A reply longer than this is cut, with "..." at its end.
inline constexpr int kProgressValueColumns = 20;

struct ProgressState {
    std::int64_t done = 0;     // exchanges ended
    std::int64_t total = 0;    // exchanges the run makes
    std::int64_t misses = 0;
    std::int64_t errors = 0;   // shown only when there are any
    std::string last;          // the last exchange as shown: its reply, "miss" or "error"
    std::int64_t startUs = 0;  // when the first exchange started, on a clock that does not go back
};

// Whether a run keeps the line: only on a terminal (standard error), and
// only for a run of more than one exchange that knows its total (not "send -").
bool ShowsProgress(const Options& options, bool errIsTerminal);

// The line for the state at nowUs, without line end and without control
// characters, at most columns - 1 characters long (counted in code points).
// The time left is the pace so far times the exchanges still to make; it is
// left out until the first exchange has ended.
std::string ProgressLine(const ProgressState& state, std::int64_t nowUs, int columns);

// What draws the line over the one before: "\r", the line, blanks up to
// columns - 1.
std::string ProgressRedraw(const std::string& line, int columns);

// What takes the line away: "\r", columns - 1 blanks, "\r".
std::string ProgressClear(int columns);

// How a reply shows in the line: as in text output (control characters and
// DEL as \xNN, the backslash as \\), then cut to kProgressValueColumns, and
// the empty reply as "(empty)".
std::string ProgressValue(const String& reply);

// The progress of one run: takes the records as they come and says when to
// redraw. columns: the terminal's width.
class Progress {
public:
    Progress(std::int64_t total, std::int64_t startUs, int columns);
    void Add(const Record& record);
    // The text that redraws the line: on the first call, then when the last
    // redraw is kProgressPeriodUs old; empty in between.
    std::string Update(std::int64_t nowUs);
    // The text that clears the line; empty when it is not drawn. The next
    // Update draws it again at once.
    std::string Clear();

private:
    ProgressState state_;
    int columns_;
    bool drawn_ = false;
    std::int64_t drawnUs_ = 0;
};

}  // namespace cli
