/*
 * Turns the records of a run into the text of a single status line. Add counts each record and
 * keeps how the last exchange is shown; Update puts these through ProgressLine and ProgressRedraw,
 * held back by the redraw period, and Clear blanks the line. Both share drawn_: Clear gives text
 * only after an Update drew, and the Update after a Clear skips the wait.
 */
#include "Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Summary.h"
#include "Text.h"

namespace cli {

namespace {

// A width of 1 or less gives 0, so the conversion to std::size_t in ProgressRedraw never sees a
// negative number.
int Width(int columns) { return columns > 1 ? columns - 1 : 0; }

// Whole seconds, rounded up so that it says 0:00 only when nothing is left:
// "0:42", "12:05", "27:46:40".
std::string Duration(double us) {
    // A negative estimate counts as zero; 41.2 s rounds up to 42 and prints as "0:42".
    const auto seconds = static_cast<long long>(std::ceil(std::max(us, 0.0) / 1e6));
    char text[40];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

}  // namespace

bool ShowsProgress(const Options& options, bool errIsTerminal) {
    return errIsTerminal && !options.linesFromInput && options.count > 1;
}

std::string ProgressLine(const ProgressState& state, std::int64_t nowUs, int columns) {
    std::string line = std::to_string(state.done) + " of " + std::to_string(state.total) + ", " +
                       Counted(state.misses, "miss", "misses");
    if (state.errors > 0) line += ", " + Counted(state.errors, "error", "errors");
    if (state.done > 0) {
        line += ", last " + state.last;
        // The mean time per exchange: 10 of 40 done in 5 s is 0.5 s each, so the 30 left give
        // "0:15".
        const double pace = static_cast<double>(nowUs - state.startUs) / state.done;
        line += ", " + Duration(pace * static_cast<double>(state.total - state.done)) + " left";
    }
    return FirstCodePoints(line, Width(columns));
}

std::string ProgressRedraw(const std::string& line, int columns) {
    const std::size_t width = Width(columns);
    const std::size_t length = CodePoints(line);
    // Compared before subtracting, since both are unsigned and a line longer than width would wrap
    // to a huge count.
    return "\r" + line + std::string(length < width ? width - length : 0, ' ');
}

std::string ProgressClear(int columns) {
    std::string text(Width(columns) + 2, ' ');
    text.front() = text.back() = '\r';
    return text;
}

std::string ProgressValue(const String& reply) {
    if (reply.empty()) return "(empty)";
    const std::string shown = VisibleText(StringToUtf8(reply));
    if (CodePoints(shown) <= kProgressValueColumns) return shown;
    return FirstCodePoints(shown, kProgressValueColumns - 3) + "...";
}

Progress::Progress(std::int64_t total, std::int64_t startUs, int columns) : columns_(columns) {
    state_.total = total;
    state_.startUs = startUs;
}

void Progress::Add(const Record& record) {
    ++state_.done;
    switch (record.status) {
    case Status::Timeout:
        ++state_.misses;
        state_.last = "miss";
        return;
    case Status::Error:
        ++state_.errors;
        state_.last = "error";
        return;
    // Takes back the increment above and leaves the last reply on show.
    case Status::Reconnected:  // no exchange
        --state_.done;
        return;
    case Status::Ok:
        break;
    }
    state_.last = ProgressValue(record.reply);
}

std::string Progress::Update(std::int64_t nowUs) {
    if (drawn_ && nowUs - drawnUs_ < kProgressPeriodUs) return "";
    drawn_ = true;
    drawnUs_ = nowUs;
    return ProgressRedraw(ProgressLine(state_, nowUs, columns_), columns_);
}

std::string Progress::Clear() {
    if (!drawn_) return "";
    drawn_ = false;
    return ProgressClear(columns_);
}

}  // namespace cli
