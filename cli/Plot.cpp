/*
 * Gathers records into time columns as they arrive and draws them as an SVG page when asked.
 * PlotBuilder::Add puts a record in the column of its time, and Coarsen merges neighbouring
 * columns when the run outgrows them, so their number stays bounded; Chart keeps one builder for
 * each address. Both Svg methods end in Document, which settles one time axis for the panels and
 * then builds each panel's axes, line, markers and captions from top to bottom. Drawing only reads
 * the columns, so records can still be added after a page was made.
 */
#include "Plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "Summary.h"
#include "Text.h"

namespace cli {

namespace {

// The page, in pixels: the heading, then a panel for each device: its plot
// area (the lowest kLaneHeight pixels of it are the lane of the markers; the
// readings use the rest), the time axis's labels, the caption and the listed
// errors. kPad keeps every point and marker inside the axes.
constexpr double kWidth = 1200;
// Room for the value axis: its tick labels end 8 pixels left of this, and its rotated title is
// centred at x 24.
constexpr double kLeft = 90;
constexpr double kRight = kWidth - 20;
constexpr double kPad = 8;
constexpr double kHeadingTop = 56;   // the first panel's plot area, without a stop line
constexpr double kStoppedLine = 20;  // the heading's stop line, when there is one
constexpr double kPanelLabel = 24;   // a panel's address and stop, with several devices
constexpr double kAreaHeight = 380;
// Must hold the three marker rows of MarkersSvg: the highest is centred 40 pixels above the axis
// and reaches up to 45.5.
constexpr double kLaneHeight = 48;
// Has to clear the tick labels and the axis title, which XAxisSvg puts 18 and 42 pixels below the
// plot area.
constexpr double kCaptionGap = 78;  // from the plot area's bottom to the first caption line
constexpr double kCaptionLine = 18;
constexpr double kPanelGap = 24;
constexpr std::size_t kErrorTooltipPoints = 60;
constexpr std::size_t kListedErrorPoints = 100;
constexpr std::size_t kDotsUpTo = 120;  // fewer columns with readings get a dot for each

constexpr const char* kSeriesColour = "#1f77b4";
constexpr const char* kMissColour = "#ff7f0e";
constexpr const char* kErrorColour = "#d62728";
constexpr const char* kOtherColour = "#7f7f7f";

const char* const kReplacement = "\xEF\xBF\xBD";

// The first argument must be the earlier column: on equal extremes its time is kept, and its first
// miss, error and other reply win. For example, readings of 3 to 5 followed by 2 to 5 give a
// minimum of 2 at the later time and a maximum of 5 at the earlier one.
PlotColumn Merge(const PlotColumn& earlier, const PlotColumn& later) {
    PlotColumn merged = earlier;
    if (later.hasReading) {
        if (!merged.hasReading || later.minimum < merged.minimum) {
            merged.minimum = later.minimum;
            merged.minimumAtMs = later.minimumAtMs;
        }
        if (!merged.hasReading || later.maximum > merged.maximum) {
            merged.maximum = later.maximum;
            merged.maximumAtMs = later.maximumAtMs;
        }
        // Set only after both comparisons, as each of them uses the old value to tell whether
        // there is an extreme to compare with.
        merged.hasReading = true;
    }
    // When neither column has a miss this copies a time without meaning, which does no harm: the
    // markers read a first time only where its count is above 0.
    if (merged.misses == 0) merged.firstMissMs = later.firstMissMs;
    if (merged.errors == 0) {
        merged.firstErrorMs = later.firstErrorMs;
        merged.firstError = later.firstError;
    }
    if (merged.others == 0) {
        merged.firstOtherMs = later.firstOtherMs;
        merged.firstOther = later.firstOther;
    }
    if (later.Gaps() > 0) {
        if (merged.Gaps() == 0) merged.firstGapMs = later.firstGapMs;
        merged.lastGapMs = later.lastGapMs;
    }
    // The counts are added last, because the tests above need to know what the earlier column had
    // by itself.
    merged.misses += later.misses;
    merged.errors += later.errors;
    merged.others += later.others;
    return merged;
}

// The first reading of a column sets both extremes. Later equal values change nothing, so each
// extreme keeps the time at which it was first reached.
void AddReading(PlotColumn& column, double value, std::int64_t atMs) {
    if (!column.hasReading || value < column.minimum) {
        column.minimum = value;
        column.minimumAtMs = atMs;
    }
    if (!column.hasReading || value > column.maximum) {
        column.maximum = value;
        column.maximumAtMs = atMs;
    }
    column.hasReading = true;
}

// Call this before raising the column's miss, error or other count: the first gap is recognised by
// Gaps() still being 0.
void AddGap(PlotColumn& column, std::int64_t atMs) {
    if (column.Gaps() == 0) column.firstGapMs = atMs;
    column.lastGapMs = atMs;
}

// A cut that keeps whole UTF-8 sequences, with "..." where it cut.
std::string Cut(const std::string& utf8, std::size_t points) {
    if (CodePoints(utf8) <= points) return utf8;
    return FirstCodePoints(utf8, points) + "...";
}

// std::to_chars ignores the locale, so coordinates and labels have a decimal point on any system.
// A value whose digits do not fit the buffer gives "0"; TickLabel sends large values and long
// fractions another way before that can happen.
std::string Fixed(double value, int decimals) {
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return "0";
    return std::string(text, result.ptr);
}

// A tick's label: plain decimals, or for values too large or small for
// them, four significant digits with an exponent.
std::string TickLabel(double value, int decimals) {
    if (std::abs(value) >= 1e15 || decimals > 15) {
        char text[64];
        const auto end = std::to_chars(text, text + sizeof text, value,
                                       std::chars_format::general, 4).ptr;
        return std::string(text, end);
    }
    return Fixed(value, decimals);
}

// One decimal is a tenth of a pixel, which keeps the many coordinates of a path short.
std::string Px(double value) { return Fixed(value, 1); }

// A linear map from values to pixels.
struct Scale {
    double from = 0;
    double to = 1;
    double pixelFrom = 0;
    double pixelTo = 1;
    // In halves, so that a span of more than the largest double maps too.
    double At(double value) const {
        return pixelFrom + (value / 2 - from / 2) / (to / 2 - from / 2) * (pixelTo - pixelFrom);
    }
};

// 1, 2 or 5 times a power of ten, near (high - low) / count; high - low may
// be more than the largest double.
double NiceStep(double low, double high, int count) {
    // Needs high above low, since the logarithm of 0 is not finite. For 0 to 42 in 6 steps, raw is
    // 7, magnitude 1 and residual 7, so the step is 5.
    const double raw = (high / 2 - low / 2) / count * 2;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double residual = raw / magnitude;
    if (residual < 1.5) return magnitude;
    if (residual < 3.5) return 2 * magnitude;
    if (residual < 7.5) return 5 * magnitude;
    return 10 * magnitude;
}

int DecimalsFor(double step) {
    // Enough decimals to tell neighbouring ticks apart: 0.05 gives 2, 5 gives 0. The small
    // subtraction keeps a rounding error in the logarithm of 0.1 from turning 1 decimal into 2.
    return std::max(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0);
}

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kTiny = 1e-250;  // spans below it are drawn as flat

struct Axis {
    Scale scale;
    double step = 1;
    std::string title;
};

// The readings' axis spans whole steps around every reading; a flat run
// gets some room above and below.
Axis ValueAxis(const std::vector<PlotColumn>& columns) {
    // Without any reading the axis runs from 0 to 1, so that an empty panel still has a scale.
    double low = 0;
    double high = 1;
    bool any = false;
    for (const PlotColumn& column : columns) {
        if (!column.hasReading) continue;
        low = any ? std::min(low, column.minimum) : column.minimum;
        high = any ? std::max(high, column.maximum) : column.maximum;
        any = true;
    }
    const double magnitude = std::max(std::abs(low), std::abs(high));
    // Flat means a span of at most about a millionth of a millionth of the largest value, where
    // steps would drown in rounding. Readings of exactly 50 get room of 0.5, giving 49.5 to 50.5,
    // a step of 0.2 and an axis from 49.4 to 50.6. Readings of 0 get room of 1.
    if (high / 2 - low / 2 <= magnitude * 0.5e-12 || high / 2 - low / 2 < kTiny) {
        const double room = magnitude > kTiny ? magnitude * 0.01 : 1;
        low = std::max(low - room, -kLargest);
        high = std::min(high + room, kLargest);
    }
    Axis axis;
    axis.step = NiceStep(low, high, 6);
    // Rounding outwards to whole steps can overflow to infinity near the largest double, hence the
    // limits. The pixel ends stay 0 here; Document fills them in for each panel.
    axis.scale = {std::max(std::floor(low / axis.step) * axis.step, -kLargest),
                  std::min(std::ceil(high / axis.step) * axis.step, kLargest), 0, 0};
    // Rounding may leave both ends equal, which Scale::At could not divide by.
    if (axis.scale.to <= axis.scale.from) axis.scale.to = axis.scale.from + axis.step;
    axis.title = "reading (in the device's units)";
    return axis;
}

// Time since the first exchange, in the unit that suits the run's length.
Axis TimeAxis(std::int64_t firstMs, std::int64_t spanMs) {
    struct Unit {
        double ms;
        const char* name;
    };
    // Seconds up to 3 minutes, minutes up to 3 hours, hours beyond.
    const Unit unit = spanMs <= 180'000     ? Unit{1000, "s"}
                      : spanMs <= 10'800'000 ? Unit{60'000, "min"}
                                             : Unit{3'600'000, "h"};
    Axis axis;
    // A run with a single moment counts as 1 ms long, which keeps the scale from being empty.
    // Unlike the value axis, this one ends at the span itself, not at a whole step: 600000 ms give
    // 0 to 10 minutes with a tick each minute.
    const double span = static_cast<double>(std::max<std::int64_t>(spanMs, 1)) / unit.ms;
    axis.step = NiceStep(0, span, 8);
    axis.scale = {0, span, kLeft + kPad, kRight - kPad};
    axis.title = "time since " + FormatTimestamp(firstMs) + " (" + unit.name + ")";
    return axis;
}

// Only the text is escaped. The class, the anchor and extra are written as they are, and extra
// must begin with a space, as it follows the last attribute directly.
std::string Text(double x, double y, const char* cls, const char* anchor,
                 const std::string& text, const std::string& extra = "") {
    return "<text class=\"" + std::string(cls) + "\" x=\"" + Px(x) + "\" y=\"" + Px(y) +
           "\" text-anchor=\"" + anchor + "\"" + extra + ">" + XmlText(text) + "</text>\n";
}

std::string Line(double x1, double y1, double x2, double y2) {
    return "<line x1=\"" + Px(x1) + "\" y1=\"" + Px(y1) + "\" x2=\"" + Px(x2) + "\" y2=\"" +
           Px(y2) + "\"/>\n";
}

// Where a panel's plot area lies on the page, and the suffix of its ids.
struct Frame {
    double top;
    double bottom;
    std::string id;  // "" for the first panel, "-2" for the second...
};

std::string XAxisSvg(const Axis& axis, const Frame& f) {
    const int decimals = DecimalsFor(axis.step);
    std::string grid = "<g class=\"grid\" stroke=\"#e4e4e4\">\n";
    std::string labels;
    // Each tick is a multiple of the step rather than a running sum, so errors do not build up.
    // The slack keeps a last tick that rounding puts just past the end.
    for (long long k = 0; k * axis.step <= axis.scale.to * (1 + 1e-9); ++k) {
        const double x = axis.scale.At(k * axis.step);
        grid += Line(x, f.top, x, f.bottom);
        labels += Text(x, f.bottom + 18, "x-tick", "middle", TickLabel(k * axis.step, decimals));
    }
    return grid + "</g>\n" + labels +
           Text((kLeft + kRight) / 2, f.bottom + 42, "x-title", "middle", axis.title);
}

std::string YAxisSvg(const Axis& axis, const Frame& f) {
    const int decimals = DecimalsFor(axis.step);
    std::string grid = "<g class=\"grid\" stroke=\"#e4e4e4\">\n";
    std::string labels;
    // The ends were made from whole steps, so rounding recovers their numbers: 49.4 to 50.6 by 0.2
    // gives 247 to 253, seven ticks.
    const auto first = static_cast<long long>(std::llround(axis.scale.from / axis.step));
    const auto last = static_cast<long long>(std::llround(axis.scale.to / axis.step));
    for (long long k = first; k <= last; ++k) {
        const double value = k == 0 ? 0.0 : static_cast<double>(k) * axis.step;
        // Where ValueAxis limited an end to the largest double, the tick at that end can overflow:
        // with a step of 5e307, the fourth would be 2e308. It is left out.
        if (!std::isfinite(value)) continue;
        const double y = axis.scale.At(value);
        grid += Line(kLeft, y, kRight, y);
        labels += Text(kLeft - 8, y + 4, "y-tick", "end", TickLabel(value, decimals));
    }
    const double middle = (f.top + f.bottom) / 2;
    return grid + "</g>\n" + labels +
           Text(24, middle, "y-title", "middle", axis.title,
                " transform=\"rotate(-90 24 " + Px(middle) + ")\"");
}

std::string AxesSvg(const Frame& f) {
    return "<g class=\"axes\" stroke=\"#222\" stroke-width=\"1\">\n"
           "<line id=\"x-axis" + f.id + "\" class=\"axis\" x1=\"" + Px(kLeft) + "\" y1=\"" +
           Px(f.bottom) + "\" x2=\"" + Px(kRight) + "\" y2=\"" + Px(f.bottom) + "\"/>\n"
           "<line id=\"y-axis" + f.id + "\" class=\"axis\" x1=\"" + Px(kLeft) + "\" y1=\"" +
           Px(f.top) + "\" x2=\"" + Px(kLeft) + "\" y2=\"" + Px(f.bottom) + "\"/>\n</g>\n";
}

struct Point {
    double x;
    double y;
    std::int64_t atMs;
};

// Whether a miss, an error or another reply may lie between two times of
// the column's: its first and last such lie around the span's ends or in it.
bool GapBetween(const PlotColumn& column, std::int64_t fromMs, std::int64_t toMs) {
    // Errs towards a break. With gaps at 10 and 90 ms and readings at 40 and 60 ms this says yes,
    // although both gaps lie outside, because the times of gaps in between are not kept.
    return column.Gaps() > 0 && column.firstGapMs <= toMs && column.lastGapMs >= fromMs;
}

// The readings as runs of points: each column's extremes in the order they
// came, a run broken wherever a miss, an error or another reply may have
// come between two points. A column keeps only the first and last of them,
// so where they lie around both of its points, the run breaks there too.
std::vector<std::vector<Point>> Runs(const std::vector<PlotColumn>& columns,
                                     std::int64_t firstMs, const Scale& x, const Scale& y,
                                     double msPerUnit) {
    std::vector<std::vector<Point>> runs;
    // Starts as true so that the first point opens a run; runs.back() below needs one to exist.
    bool broken = true;
    for (const PlotColumn& column : columns) {
        if (!column.hasReading) {
            // A column with nothing in it does not break the line, as slow intervals leave such
            // columns between readings. One with gaps but no reading does, and the break waits
            // here until the next point.
            broken = broken || column.Gaps() > 0;
            continue;
        }
        const auto point = [&](double value, std::int64_t atMs) {
            return Point{x.At(static_cast<double>(atMs - firstMs) / msPerUnit), y.At(value), atMs};
        };
        const bool minimumFirst = column.minimumAtMs <= column.maximumAtMs;
        const Point low = point(column.minimum, column.minimumAtMs);
        const Point high = point(column.maximum, column.maximumAtMs);
        std::vector<Point> points{minimumFirst ? low : high};
        // A column whose readings were all equal gives one point, any other gives two.
        if (column.minimum != column.maximum) points.push_back(minimumFirst ? high : low);
        // The lowest time makes the first check cover gaps from the column's start to its first
        // point.
        std::int64_t fromMs = std::numeric_limits<std::int64_t>::min();
        for (const Point& p : points) {
            if (broken || GapBetween(column, fromMs, p.atMs)) runs.emplace_back();
            runs.back().push_back(p);
            broken = false;
            fromMs = p.atMs;
        }
        // Gaps after the column's last point break the line before the next column's first one.
        broken = GapBetween(column, fromMs, std::numeric_limits<std::int64_t>::max());
    }
    return runs;
}

// A run of one point is drawn as a dot: a line of no length with round ends.
std::string SeriesSvg(const std::vector<std::vector<Point>>& runs) {
    std::string path;
    std::size_t points = 0;
    for (const std::vector<Point>& run : runs) {
        for (std::size_t i = 0; i < run.size(); ++i) {
            path += i == 0 ? 'M' : 'L';
            path += Px(run[i].x) + " " + Px(run[i].y);
        }
        if (run.size() == 1) path += "h0";
        points += run.size();
    }
    std::string svg = "<path class=\"series\" fill=\"none\" stroke=\"" + std::string(kSeriesColour) +
                      "\" stroke-width=\"1.5\" stroke-linejoin=\"round\" stroke-linecap=\"round\" "
                      "d=\"" + path + "\"/>\n";
    // A column gives up to two points, so the limit is on twice the column count: 240 points still
    // get their dots, 241 do not. Beyond that the dots would only bloat the file and blur into the
    // line.
    if (points > 2 * kDotsUpTo) return svg;
    svg += "<g class=\"readings\" fill=\"" + std::string(kSeriesColour) + "\">\n";
    for (const std::vector<Point>& run : runs) {
        for (const Point& dot : run)
            svg += "<circle class=\"reading\" cx=\"" + Px(dot.x) + "\" cy=\"" + Px(dot.y) +
                   "\" r=\"3\"/>\n";
    }
    return svg + "</g>\n";
}

// A triangle pointing down, centred on x and y. Its title element is what a browser shows as the
// tooltip.
std::string MissMarker(double x, double y, const std::string& tooltip) {
    return "<path class=\"miss\" d=\"M" + Px(x - 5) + " " + Px(y - 5) + "L" + Px(x + 5) + " " +
           Px(y - 5) + "L" + Px(x) + " " + Px(y + 5) + "Z\"><title>" + XmlText(tooltip) +
           "</title></path>\n";
}

std::string ErrorMarker(double x, double y, const std::string& tooltip) {
    return "<rect class=\"error\" x=\"" + Px(x - 4.5) + "\" y=\"" + Px(y - 4.5) +
           "\" width=\"9\" height=\"9\"><title>" + XmlText(tooltip) + "</title></rect>\n";
}

std::string OtherMarker(double x, double y, const std::string& tooltip) {
    return "<path class=\"other\" d=\"M" + Px(x) + " " + Px(y - 5.5) + "L" + Px(x + 5.5) + " " +
           Px(y) + "L" + Px(x) + " " + Px(y + 5.5) + "L" + Px(x - 5.5) + " " + Px(y) +
           "Z\"><title>" + XmlText(tooltip) + "</title></path>\n";
}

// The time is that of the first occurrence, and the words say so: "at" for a single one, "from"
// for several.
std::string Occurrences(std::int64_t n, const char* one, const char* many, std::int64_t atMs) {
    return (n == 1 ? std::string(one) + " at " : Counted(n, one, many) + " from ") +
           FormatTimestamp(atMs);
}

// The lane along the time axis: misses on its lowest row, errors above them,
// replies that are not numbers above those.
std::string MarkersSvg(const std::vector<PlotColumn>& columns, std::int64_t firstMs,
                       const Scale& x, double msPerUnit, const Frame& f) {
    // One group for each kind, filled side by side in a single pass over the columns, so that a
    // kind shares its colour and is painted together.
    std::string misses = "<g class=\"misses\" fill=\"" + std::string(kMissColour) + "\">\n";
    std::string errors = "<g class=\"errors\" fill=\"" + std::string(kErrorColour) + "\">\n";
    std::string others = "<g class=\"others\" fill=\"" + std::string(kOtherColour) + "\">\n";
    const auto at = [&](std::int64_t ms) {
        return x.At(static_cast<double>(ms - firstMs) / msPerUnit);
    };
    for (const PlotColumn& column : columns) {
        // A column has at most one marker of a kind, placed at the first occurrence; the tooltip
        // carries the count. The rows are 15 pixels apart and no marker is higher than 11, so
        // kinds at the same time do not overlap.
        if (column.misses > 0)
            misses += MissMarker(at(column.firstMissMs), f.bottom - 10,
                                 Occurrences(column.misses, "miss", "misses", column.firstMissMs));
        if (column.errors > 0)
            errors += ErrorMarker(at(column.firstErrorMs), f.bottom - 25,
                                  Occurrences(column.errors, "error", "errors",
                                              column.firstErrorMs) +
                                      ": " + column.firstError);
        if (column.others > 0)
            others += OtherMarker(at(column.firstOtherMs), f.bottom - 40,
                                  Occurrences(column.others, "reply not a number",
                                              "replies not numbers", column.firstOtherMs) +
                                      ": " + column.firstOther);
    }
    return misses + "</g>\n" + errors + "</g>\n" + others + "</g>\n";
}

// Stands at a baseline of 42, between the title at 26 and the stop line at 62, so it need not move
// when there is a stop line. The shapes repeat those of the marker functions and must be changed
// along with them.
std::string LegendSvg() {
    const double y = kHeadingTop - 14;
    const double x = kRight - 370;
    return "<g class=\"legend\">\n"
           "<line x1=\"" + Px(x) + "\" y1=\"" + Px(y - 4) + "\" x2=\"" + Px(x + 20) + "\" y2=\"" +
           Px(y - 4) + "\" stroke=\"" + kSeriesColour + "\" stroke-width=\"1.5\"/>\n" +
           Text(x + 26, y, "legend-text", "start", "reading") + "<path d=\"M" + Px(x + 96) +
           " " + Px(y - 9) + "h10l-5 10z\" fill=\"" + kMissColour + "\"/>\n" +
           Text(x + 112, y, "legend-text", "start", "miss") + "<rect x=\"" + Px(x + 166) +
           "\" y=\"" + Px(y - 8.5) + "\" width=\"9\" height=\"9\" fill=\"" + kErrorColour +
           "\"/>\n" + Text(x + 181, y, "legend-text", "start", "error") + "<path d=\"M" +
           Px(x + 240) + " " + Px(y - 9.5) + "l5.5 5.5l-5.5 5.5l-5.5 -5.5z\" fill=\"" +
           kOtherColour + "\"/>\n" + Text(x + 252, y, "legend-text", "start", "not a number") +
           "</g>\n";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // The last line may lack its line feed. One at the very end adds no empty line, while an
        // empty line in the middle is kept and takes up its height in the caption.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The length of the UTF-8 sequence that starts at text[i] and the code point
// it encodes, or 0 when no valid, shortest sequence starts there.
std::size_t Decode(std::string_view text, std::size_t i, char32_t& point) {
    // Needs i to lie inside the text. A result of 0 may still have changed point, so callers test
    // the length first.
    const auto lead = static_cast<unsigned char>(text[i]);
    // The leads 0x80 to 0xC1 are refused: they are continuation bytes or could only start an
    // overlong form of an ASCII character.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2
                               : lead < 0xF0                ? 3
                               : lead < 0xF5                ? 4
                                                            : 0;
    if (length == 0 || i + length > text.size()) return 0;
    // The mask keeps the lead's payload: 5 bits for two bytes, 4 for three, 3 for four. C3 A9
    // gives 3, then 3 times 64 plus 0x29, which is 0xE9.
    point = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        point = (point << 6) | (next & 0x3F);
    }
    // Indexed by length: a smaller code point would have fitted a shorter sequence. Surrogates and
    // values past the end of Unicode are refused with it.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

void PlotBuilder::Add(const Record& record) {
    // The first record of any status fixes the origin for good; columns are counted from it.
    if (!started_) {
        started_ = true;
        firstMs_ = lastMs_ = record.sentUnixMs;
    }
    // If the system clock was set back, a record can be older than the first one. It is drawn at
    // the start, as a negative difference would give no valid index.
    const std::int64_t atMs = std::max(record.sentUnixMs, firstMs_);
    lastMs_ = std::max(lastMs_, atMs);
    while (static_cast<std::uint64_t>((atMs - firstMs_) / columnMs_) >= kPlotColumns) Coarsen();
    // Computed only after the loop, because each Coarsen doubles columnMs_. Columns skipped by the
    // resize stay empty.
    const auto index = static_cast<std::size_t>((atMs - firstMs_) / columnMs_);
    if (index >= columns_.size()) columns_.resize(index + 1);
    PlotColumn& column = columns_[index];
    switch (record.status) {
    case Status::Timeout:
        AddGap(column, atMs);
        if (column.misses++ == 0) column.firstMissMs = atMs;
        return;
    case Status::Error:
        AddGap(column, atMs);
        if (column.errors++ == 0) {
            column.firstErrorMs = atMs;
            column.firstError = Cut(record.error, kErrorTooltipPoints);
        }
        // Every error is counted, but only the first few messages are kept, so a long run of
        // failures does not grow the memory.
        if (errorCount_++ < static_cast<std::int64_t>(kListedErrors))
            firstErrors_.push_back({atMs, Cut(record.error, kListedErrorPoints)});
        return;
    case Status::Reconnected:
        // Draws nothing, though its time has already extended the run above.
        return;
    case Status::Ok:
        break;
    }
    if (const auto reading = NumericReading(record.reply)) {
        AddReading(column, *reading, atMs);
        return;
    }
    AddGap(column, atMs);
    if (column.others++ == 0) {
        column.firstOtherMs = atMs;
        column.firstOther = Cut(StringToUtf8(record.reply), kErrorTooltipPoints);
    }
}

// Twice as wide columns: each new one is two neighbours merged.
void PlotBuilder::Coarsen() {
    // The origin stays, so old and new columns line up: 35 ms in, column 3 at a width of 10 ms
    // merges with column 2 into column 1, which is also 35 divided by 20. With an odd number, the
    // last column is copied alone.
    std::vector<PlotColumn> merged((columns_.size() + 1) / 2);
    for (std::size_t i = 0; i < merged.size(); ++i)
        merged[i] = 2 * i + 1 < columns_.size() ? Merge(columns_[2 * i], columns_[2 * i + 1])
                                                : columns_[2 * i];
    columns_ = std::move(merged);
    columnMs_ *= 2;
}

namespace {

// One panel of the page: a device's series, the line above its plot area
// (its address and stop, with several devices) and its caption.
struct Panel {
    const PlotBuilder* series;
    std::string label;
    std::vector<std::string> caption;
};

// The listed errors' lines: the first few, each with its time, and how many
// more there were.
std::vector<std::string> ErrorLines(const PlotBuilder& series) {
    std::vector<std::string> lines;
    if (series.FirstErrors().empty()) return lines;
    lines.push_back(series.ErrorCount() == 1 ? "the error:" : "the first errors:");
    for (const ListedError& error : series.FirstErrors())
        lines.push_back(FormatTimestamp(error.atMs) + ": " + error.message);
    // Negative while the list has room left, and then no line is added.
    const std::int64_t more = series.ErrorCount() - static_cast<std::int64_t>(kListedErrors);
    if (more > 0) lines.push_back("and " + std::to_string(more) + " more");
    return lines;
}

// The page: the title, the stop line under it (empty: none), the legend,
// and each panel under the one before, on one time axis.
std::string Document(const std::string& title, const std::string& stopped,
                     const std::vector<Panel>& panels) {
    // The range covers all devices, so that the same moment lies at the same x in each panel.
    // Panels without a record are passed over, as their times mean nothing.
    std::int64_t firstMs = 0;
    std::int64_t lastMs = 0;
    bool any = false;
    for (const Panel& panel : panels) {
        if (!panel.series->Started()) continue;
        firstMs = any ? std::min(firstMs, panel.series->FirstMs()) : panel.series->FirstMs();
        lastMs = any ? std::max(lastMs, panel.series->LastMs()) : panel.series->LastMs();
        any = true;
    }
    const Axis time = TimeAxis(firstMs, lastMs - firstMs);
    // Recovers the unit TimeAxis chose: 600000 ms over 10 gives 60000 ms for a minute. The lower
    // limit of 1 matches the one used there.
    const double msPerUnit =
        static_cast<double>(std::max<std::int64_t>(lastMs - firstMs, 1)) / time.scale.to;

    // The panels are built before the page's opening tag, which needs the height they add up to.
    std::string body;
    double cursor = kHeadingTop + (stopped.empty() ? 0 : kStoppedLine);
    for (std::size_t i = 0; i < panels.size(); ++i) {
        const Panel& panel = panels[i];
        if (!panel.label.empty()) {
            body += Text(kLeft, cursor + kPanelLabel - 8, "panel-label", "start", panel.label,
                         " font-size=\"14\"");
            cursor += kPanelLabel;
        }
        // The suffix keeps element ids unique on a page with several panels.
        const Frame frame{cursor, cursor + kAreaHeight, i == 0 ? "" : "-" + std::to_string(i + 1)};
        Axis value = ValueAxis(panel.series->Columns());
        // The scale starts above the marker lane, so no reading is drawn over a marker, and ends 6
        // pixels below the top of the area.
        value.scale.pixelFrom = frame.bottom - kLaneHeight;
        value.scale.pixelTo = frame.top + 6;
        const std::int64_t seriesFirstMs = panel.series->Started() ? firstMs : 0;
        body += XAxisSvg(time, frame) + YAxisSvg(value, frame) + AxesSvg(frame);
        body += SeriesSvg(
            Runs(panel.series->Columns(), seriesFirstMs, time.scale, value.scale, msPerUnit));
        body += MarkersSvg(panel.series->Columns(), seriesFirstMs, time.scale, msPerUnit, frame);
        double line = frame.bottom + kCaptionGap;
        for (const std::string& text : panel.caption) {
            body += Text(kLeft, line, "caption", "start", text);
            line += kCaptionLine;
        }
        const std::vector<std::string> errorLines = ErrorLines(*panel.series);
        if (!errorLines.empty()) line += kCaptionLine / 2;
        for (const std::string& text : errorLines) {
            body += Text(kLeft, line, "listed-error", "start", text);
            line += kCaptionLine;
        }
        // By now line is one step past the last text, so a step is taken back before the gap. A
        // panel from 56 with three caption lines and no errors has its last line at 550 and ends
        // at 574.
        cursor = line - kCaptionLine + kPanelGap;
    }
    const double height = cursor;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Px(kWidth) +
                      "\" height=\"" + Px(height) + "\" viewBox=\"0 0 " + Px(kWidth) + " " +
                      Px(height) + "\" font-family=\"sans-serif\" font-size=\"12\" fill=\"#222\">\n"
                      "<title>" + XmlText(title) + "</title>\n"
                      "<rect class=\"background\" width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n" +
                      Text(kLeft, 26, "title", "start", title, " font-size=\"16\"");
    if (!stopped.empty())
        svg += Text(kLeft, kHeadingTop + 6, "stopped", "start", stopped,
                    " font-size=\"14\" fill=\"" + std::string(kErrorColour) + "\"");
    return svg + LegendSvg() + body + "</svg>\n";
}

}  // namespace

std::string PlotBuilder::Svg(const std::string& title, const std::string& caption,
                             const std::string& stopped) const {
    return Document(title, stopped, {Panel{this, "", Lines(caption)}});
}

// Devices keep the order of their first records, which is the order of the panels. A new series is
// created and given the record in one statement.
void Chart::Add(const Record& record) {
    for (auto& [address, series] : devices_) {
        if (address == record.address) {
            series.Add(record);
            return;
        }
    }
    devices_.emplace_back(record.address, PlotBuilder()).second.Add(record);
}

std::string Chart::Svg(const std::string& title,
                       const std::vector<std::pair<std::string, SummaryResult>>& summaries) const {
    const auto summaryOf = [&](const std::string& address) {
        for (const auto& [known, result] : summaries) {
            if (known == address) return result;
        }
        // An address without a summary gets an empty one, so its panel is drawn all the same.
        return SummaryResult{};
    };
    // With one device the page has no address label, and the stop goes under the title. With no
    // record at all the page still shows empty axes, captioned with the first summary if there is
    // one.
    if (devices_.size() <= 1) {
        static const PlotBuilder kNone;
        const PlotBuilder& series = devices_.empty() ? kNone : devices_.front().second;
        const SummaryResult summary =
            devices_.empty() ? (summaries.empty() ? SummaryResult{} : summaries.front().second)
                             : summaryOf(devices_.front().first);
        return series.Svg(title, FormatSummary(summary), StoppedLine(summary));
    }
    std::vector<Panel> panels;
    for (const auto& [address, series] : devices_) {
        const SummaryResult summary = summaryOf(address);
        const std::string stopped = StoppedLine(summary);
        // The panel points into devices_, which stays unchanged until Document returns. A stop is
        // shown beside its address here, since the heading speaks for all devices.
        panels.push_back({&series, stopped.empty() ? address : address + ": " + stopped,
                          Lines(FormatSummary(summary))});
    }
    return Document(title, "", panels);
}

std::string XmlText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t point = 0;
        const std::size_t length = Decode(utf8, i, point);
        // XML forbids most control characters, and one of them or a broken sequence would make a
        // parser refuse the whole page. Tabs and line feeds are replaced too. After an invalid
        // byte only that byte is skipped, so two bad bytes give two replacements and a valid
        // character behind them survives.
        if (length == 0 || point < 0x20 || point == 0x7F || point == 0xFFFE || point == 0xFFFF) {
            out += kReplacement;
            i += length == 0 ? 1 : length;
            continue;
        }
        // Quotes are escaped as well, so the result also fits inside an attribute value.
        switch (point) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out.append(utf8.substr(i, length));
        }
        i += length;
    }
    return out;
}

}  // namespace cli
