// The chart that sorvin-cli writes at the end of a run: an SVG of the numeric
// readings over time, with axes (time since the first exchange in s, min or
// h; the reading in the device's own units, which its replies do not name),
// tick labels, the misses, errors and replies that are not numbers marked in
// a lane along the time axis (orange triangles, red squares, grey diamonds,
// each with a tooltip), the run's summary as its caption, the first errors'
// messages listed under it, and, for a run that stopped early, a heading
// line that says so. The line of readings breaks wherever a miss, an error
// or a reply that is not a number came between two readings, in runs of any
// length. Several devices each get a panel of their own, one under another,
// on the same time axis. No I/O: it gives the text of the file.
//
// Records are taken one by one into a series of bounded size: the run's time
// is cut into at most kPlotColumns columns of equal width, 1 ms at first and
// doubled whenever the run outgrows them (neighbouring columns are merged),
// and each column keeps its lowest and its highest reading with their times,
// its misses, errors and other replies, and the times of the first and last
// of them. The chart draws both extremes of each column, so a spike of one
// reading shows however long the run; a day-long run takes as much memory as
// a minute's, and the file stays under 600 KB a device whatever the run (a
// tooltip or a listed message is cut to 60 or 100 characters).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Report.h"
#include "Summary.h"

namespace cli {

inline constexpr std::size_t kPlotColumns = 1024;

struct PlotColumn {
    bool hasReading = false;
    double minimum = 0;
    double maximum = 0;
    std::int64_t minimumAtMs = 0;  // the first time the column had its minimum
    std::int64_t maximumAtMs = 0;
    std::int64_t misses = 0;
    std::int64_t errors = 0;
    std::int64_t others = 0;  // replies that are not numbers
    std::int64_t firstMissMs = 0;
    std::int64_t firstErrorMs = 0;
    std::int64_t firstOtherMs = 0;
    std::string firstError;  // its message, cut to a tooltip's length
    std::string firstOther;  // the reply, likewise
    // The first and last miss, error or other reply: where the line breaks.
    std::int64_t firstGapMs = 0;
    std::int64_t lastGapMs = 0;
    std::int64_t Gaps() const { return misses + errors + others; }
};

// The errors listed under the chart: the first few, with their times.
inline constexpr std::size_t kListedErrors = 5;

struct ListedError {
    std::int64_t atMs;
    std::string message;  // cut to 100 characters
};

class PlotBuilder {
public:
    // Records come in the order of the run. One sent before the first (the
    // clock set back) counts at the first one's time.
    void Add(const Record& record);

    // The SVG document of this one series. title: its heading, one line;
    // caption: the lines under the chart (the run's summary); stopped: the
    // line under the heading for a run that stopped early, or empty. All
    // UTF-8, escaped here.
    std::string Svg(const std::string& title, const std::string& caption,
                    const std::string& stopped = "") const;

    const std::vector<PlotColumn>& Columns() const { return columns_; }
    std::int64_t ColumnMs() const { return columnMs_; }
    bool Started() const { return started_; }
    std::int64_t FirstMs() const { return firstMs_; }
    std::int64_t LastMs() const { return lastMs_; }
    const std::vector<ListedError>& FirstErrors() const { return firstErrors_; }
    std::int64_t ErrorCount() const { return errorCount_; }

private:
    void Coarsen();

    bool started_ = false;
    std::int64_t firstMs_ = 0;
    std::int64_t lastMs_ = 0;
    std::int64_t columnMs_ = 1;
    std::vector<PlotColumn> columns_;
    std::vector<ListedError> firstErrors_;
    std::int64_t errorCount_ = 0;
};

// The chart of a run of one device or several: a PlotBuilder for each
// device, by the records' address, in the order their first records came.
class Chart {
public:
    void Add(const Record& record);

    // summaries: each device's summary, as Summaries gives them. With one
    // device the document is that device's PlotBuilder::Svg; with several,
    // a panel for each, its address and stop above it and its summary
    // under it.
    std::string Svg(const std::string& title,
                    const std::vector<std::pair<std::string, SummaryResult>>& summaries) const;

    const std::vector<std::pair<std::string, PlotBuilder>>& Devices() const { return devices_; }

private:
    std::vector<std::pair<std::string, PlotBuilder>> devices_;
};

// Text for an XML text node or attribute value: & < > " ' as entities;
// control characters, U+FFFE, U+FFFF and bytes that are not UTF-8 as U+FFFD,
// so that the document stays well-formed whatever a device sent.
std::string XmlText(std::string_view utf8);

}  // namespace cli
