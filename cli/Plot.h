// The chart that sorvin-cli writes at the end of a run: an SVG of the numeric
// readings over time, with axes (time since the first exchange in s, min or
// h; the reading in the device's own units, which its replies do not name),
// tick labels, the misses and errors marked in a lane along the time axis
// (orange triangles and red squares, each with a tooltip), and the summary
// as its caption. No I/O: it gives the text of the file.
//
// Records are taken one by one into a series of bounded size: the run's time
// is cut into at most kPlotColumns columns of equal width, 1 ms at first and
// doubled whenever the run outgrows them (neighbouring columns are merged),
// and each column keeps its lowest and its highest reading with their times,
// and its misses and errors. The chart draws both extremes of each column,
// so a spike of one reading shows however long the run; a day-long run takes
// as much memory as a minute's, and the file stays under 600 KB whatever the
// run (an error's tooltip is cut to 60 characters).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Report.h"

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
    std::int64_t firstMissMs = 0;
    std::int64_t firstErrorMs = 0;
    std::string firstError;  // its message, cut to a tooltip's length
};

class PlotBuilder {
public:
    // Records come in the order of the run. One sent before the first (the
    // clock set back) counts at the first one's time.
    void Add(const Record& record);

    // The SVG document. title: its heading, one line; caption: the lines
    // under the chart (the run's summary). Both UTF-8, escaped here.
    std::string Svg(const std::string& title, const std::string& caption) const;

    const std::vector<PlotColumn>& Columns() const { return columns_; }
    std::int64_t ColumnMs() const { return columnMs_; }

private:
    void Coarsen();

    bool started_ = false;
    std::int64_t firstMs_ = 0;
    std::int64_t lastMs_ = 0;
    std::int64_t columnMs_ = 1;
    std::vector<PlotColumn> columns_;
};

// Text for an XML text node or attribute value: & < > " ' as entities;
// control characters, U+FFFE, U+FFFF and bytes that are not UTF-8 as U+FFFD,
// so that the document stays well-formed whatever a device sent.
std::string XmlText(std::string_view utf8);

}  // namespace cli
