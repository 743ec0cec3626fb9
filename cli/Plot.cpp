#include "Plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "Summary.h"
#include "Text.h"

namespace cli {

namespace {

// The page and the plot area in it, in pixels. The lowest kLaneHeight pixels
// of the plot area are the lane of the markers; the readings use the rest.
constexpr double kWidth = 1200;
constexpr double kLeft = 90;
constexpr double kRight = kWidth - 20;
constexpr double kTop = 56;
constexpr double kBottom = 436;
constexpr double kLaneHeight = 34;
constexpr double kCaptionTop = kBottom + 78;
constexpr double kCaptionLine = 18;
constexpr std::size_t kErrorTooltipPoints = 60;
constexpr std::size_t kDotsUpTo = 120;  // fewer columns with readings get a dot for each

constexpr const char* kSeriesColour = "#1f77b4";
constexpr const char* kMissColour = "#ff7f0e";
constexpr const char* kErrorColour = "#d62728";

const char* const kReplacement = "\xEF\xBF\xBD";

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
        merged.hasReading = true;
    }
    if (merged.misses == 0) merged.firstMissMs = later.firstMissMs;
    if (merged.errors == 0) {
        merged.firstErrorMs = later.firstErrorMs;
        merged.firstError = later.firstError;
    }
    merged.misses += later.misses;
    merged.errors += later.errors;
    return merged;
}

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

// A cut that keeps whole UTF-8 sequences, with "..." where it cut.
std::string Cut(const std::string& utf8, std::size_t points) {
    if (CodePoints(utf8) <= points) return utf8;
    return FirstCodePoints(utf8, points) + "...";
}

std::string Fixed(double value, int decimals) {
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return "0";
    return std::string(text, result.ptr);
}

std::string Px(double value) { return Fixed(value, 1); }

// A linear map from values to pixels.
struct Scale {
    double from = 0;
    double to = 1;
    double pixelFrom = 0;
    double pixelTo = 1;
    double At(double value) const {
        return pixelFrom + (value - from) / (to - from) * (pixelTo - pixelFrom);
    }
};

// 1, 2 or 5 times a power of ten, near range / count.
double NiceStep(double range, int count) {
    const double raw = range / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double residual = raw / magnitude;
    if (residual < 1.5) return magnitude;
    if (residual < 3.5) return 2 * magnitude;
    if (residual < 7.5) return 5 * magnitude;
    return 10 * magnitude;
}

int DecimalsFor(double step) {
    return std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 15);
}

struct Axis {
    Scale scale;
    double step = 1;
    std::string title;
};

// The readings' axis spans whole steps around every reading; a flat run
// gets some room above and below.
Axis ValueAxis(const std::vector<PlotColumn>& columns) {
    double low = 0;
    double high = 1;
    bool any = false;
    for (const PlotColumn& column : columns) {
        if (!column.hasReading) continue;
        low = any ? std::min(low, column.minimum) : column.minimum;
        high = any ? std::max(high, column.maximum) : column.maximum;
        any = true;
    }
    if (high - low <= std::abs(high) * 1e-12) {
        const double room = high != 0 ? std::abs(high) * 0.01 : 1;
        low -= room;
        high += room;
    }
    Axis axis;
    axis.step = NiceStep(high - low, 6);
    axis.scale = {std::floor(low / axis.step) * axis.step, std::ceil(high / axis.step) * axis.step,
                  kBottom - kLaneHeight, kTop + 6};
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
    const Unit unit = spanMs <= 180'000     ? Unit{1000, "s"}
                      : spanMs <= 10'800'000 ? Unit{60'000, "min"}
                                             : Unit{3'600'000, "h"};
    Axis axis;
    const double span = static_cast<double>(std::max<std::int64_t>(spanMs, 1)) / unit.ms;
    axis.step = NiceStep(span, 8);
    axis.scale = {0, span, kLeft, kRight};
    axis.title = "time since " + FormatTimestamp(firstMs) + " (" + unit.name + ")";
    return axis;
}

std::string Text(double x, double y, const char* cls, const char* anchor,
                 const std::string& text, const std::string& extra = "") {
    return "<text class=\"" + std::string(cls) + "\" x=\"" + Px(x) + "\" y=\"" + Px(y) +
           "\" text-anchor=\"" + anchor + "\"" + extra + ">" + XmlText(text) + "</text>\n";
}

std::string Line(double x1, double y1, double x2, double y2) {
    return "<line x1=\"" + Px(x1) + "\" y1=\"" + Px(y1) + "\" x2=\"" + Px(x2) + "\" y2=\"" +
           Px(y2) + "\"/>\n";
}

std::string XAxisSvg(const Axis& axis) {
    const int decimals = DecimalsFor(axis.step);
    std::string grid = "<g class=\"grid\" stroke=\"#e4e4e4\">\n";
    std::string labels;
    for (long long k = 0; k * axis.step <= axis.scale.to * (1 + 1e-9); ++k) {
        const double x = axis.scale.At(k * axis.step);
        grid += Line(x, kTop, x, kBottom);
        labels += Text(x, kBottom + 18, "x-tick", "middle", Fixed(k * axis.step, decimals));
    }
    return grid + "</g>\n" + labels +
           Text((kLeft + kRight) / 2, kBottom + 42, "x-title", "middle", axis.title);
}

std::string YAxisSvg(const Axis& axis) {
    const int decimals = DecimalsFor(axis.step);
    std::string grid = "<g class=\"grid\" stroke=\"#e4e4e4\">\n";
    std::string labels;
    const auto first = static_cast<long long>(std::llround(axis.scale.from / axis.step));
    const auto last = static_cast<long long>(std::llround(axis.scale.to / axis.step));
    for (long long k = first; k <= last; ++k) {
        const double value = k == 0 ? 0.0 : k * axis.step;
        const double y = axis.scale.At(value);
        grid += Line(kLeft, y, kRight, y);
        labels += Text(kLeft - 8, y + 4, "y-tick", "end", Fixed(value, decimals));
    }
    const std::string middle = Px((kTop + kBottom) / 2);
    return grid + "</g>\n" + labels +
           Text(24, (kTop + kBottom) / 2, "y-title", "middle", axis.title,
                " transform=\"rotate(-90 24 " + middle + ")\"");
}

std::string AxesSvg() {
    return "<g class=\"axes\" stroke=\"#222\" stroke-width=\"1\">\n"
           "<line id=\"x-axis\" class=\"axis\" x1=\"" + Px(kLeft) + "\" y1=\"" + Px(kBottom) +
           "\" x2=\"" + Px(kRight) + "\" y2=\"" + Px(kBottom) + "\"/>\n"
           "<line id=\"y-axis\" class=\"axis\" x1=\"" + Px(kLeft) + "\" y1=\"" + Px(kTop) +
           "\" x2=\"" + Px(kLeft) + "\" y2=\"" + Px(kBottom) + "\"/>\n</g>\n";
}

struct Point {
    double x;
    double y;
};

// Each column's extremes in the order they came; the line breaks where a
// column held only misses and errors.
std::string SeriesSvg(const std::vector<PlotColumn>& columns, std::int64_t firstMs,
                      const Scale& x, const Scale& y, double msPerUnit) {
    std::string path;
    std::vector<Point> dots;
    bool broken = true;
    for (const PlotColumn& column : columns) {
        if (!column.hasReading) {
            broken = broken || column.misses > 0 || column.errors > 0;
            continue;
        }
        const bool minimumFirst = column.minimumAtMs <= column.maximumAtMs;
        const Point low{x.At((column.minimumAtMs - firstMs) / msPerUnit), y.At(column.minimum)};
        const Point high{x.At((column.maximumAtMs - firstMs) / msPerUnit), y.At(column.maximum)};
        const Point first = minimumFirst ? low : high;
        const Point second = minimumFirst ? high : low;
        path += broken ? 'M' : 'L';
        path += Px(first.x) + " " + Px(first.y);
        dots.push_back(first);
        if (column.minimum != column.maximum) {
            path += 'L';
            path += Px(second.x) + " " + Px(second.y);
            dots.push_back(second);
        }
        broken = false;
    }
    std::string svg = "<path class=\"series\" fill=\"none\" stroke=\"" + std::string(kSeriesColour) +
                      "\" stroke-width=\"1.5\" stroke-linejoin=\"round\" d=\"" + path + "\"/>\n";
    if (dots.size() > 2 * kDotsUpTo) return svg;
    svg += "<g class=\"readings\" fill=\"" + std::string(kSeriesColour) + "\">\n";
    for (const Point& dot : dots)
        svg += "<circle class=\"reading\" cx=\"" + Px(dot.x) + "\" cy=\"" + Px(dot.y) +
               "\" r=\"3\"/>\n";
    return svg + "</g>\n";
}

std::string MissMarker(double x, double y, const std::string& tooltip) {
    return "<path class=\"miss\" d=\"M" + Px(x - 5) + " " + Px(y - 5) + "L" + Px(x + 5) + " " +
           Px(y - 5) + "L" + Px(x) + " " + Px(y + 5) + "Z\"><title>" + XmlText(tooltip) +
           "</title></path>\n";
}

std::string ErrorMarker(double x, double y, const std::string& tooltip) {
    return "<rect class=\"error\" x=\"" + Px(x - 4.5) + "\" y=\"" + Px(y - 4.5) +
           "\" width=\"9\" height=\"9\"><title>" + XmlText(tooltip) + "</title></rect>\n";
}

std::string Occurrences(std::int64_t n, const char* one, const char* many, std::int64_t atMs) {
    return (n == 1 ? std::string(one) + " at " : Counted(n, one, many) + " from ") +
           FormatTimestamp(atMs);
}

// The lane along the time axis: misses on its lower row, errors above them.
std::string MarkersSvg(const std::vector<PlotColumn>& columns, std::int64_t firstMs,
                       const Scale& x, double msPerUnit) {
    std::string misses = "<g class=\"misses\" fill=\"" + std::string(kMissColour) + "\">\n";
    std::string errors = "<g class=\"errors\" fill=\"" + std::string(kErrorColour) + "\">\n";
    for (const PlotColumn& column : columns) {
        if (column.misses > 0)
            misses += MissMarker(x.At((column.firstMissMs - firstMs) / msPerUnit), kBottom - 10,
                                 Occurrences(column.misses, "miss", "misses", column.firstMissMs));
        if (column.errors > 0)
            errors += ErrorMarker(x.At((column.firstErrorMs - firstMs) / msPerUnit), kBottom - 25,
                                  Occurrences(column.errors, "error", "errors",
                                              column.firstErrorMs) +
                                      ": " + column.firstError);
    }
    return misses + "</g>\n" + errors + "</g>\n";
}

std::string LegendSvg() {
    const double y = kTop - 14;
    const double x = kRight - 250;
    return "<g class=\"legend\">\n"
           "<line x1=\"" + Px(x) + "\" y1=\"" + Px(y - 4) + "\" x2=\"" + Px(x + 20) + "\" y2=\"" +
           Px(y - 4) + "\" stroke=\"" + kSeriesColour + "\" stroke-width=\"1.5\"/>\n" +
           Text(x + 26, y, "legend-text", "start", "reading") + "<path d=\"M" + Px(x + 96) +
           " " + Px(y - 9) + "h10l-5 10z\" fill=\"" + kMissColour + "\"/>\n" +
           Text(x + 112, y, "legend-text", "start", "miss") + "<rect x=\"" + Px(x + 166) +
           "\" y=\"" + Px(y - 8.5) + "\" width=\"9\" height=\"9\" fill=\"" + kErrorColour +
           "\"/>\n" + Text(x + 181, y, "legend-text", "start", "error") + "</g>\n";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The length of the UTF-8 sequence that starts at text[i] and the code point
// it encodes, or 0 when no valid, shortest sequence starts there.
std::size_t Decode(std::string_view text, std::size_t i, char32_t& point) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2
                               : lead < 0xF0                ? 3
                               : lead < 0xF5                ? 4
                                                            : 0;
    if (length == 0 || i + length > text.size()) return 0;
    point = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        point = (point << 6) | (next & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

void PlotBuilder::Add(const Record& record) {
    if (!started_) {
        started_ = true;
        firstMs_ = lastMs_ = record.sentUnixMs;
    }
    const std::int64_t atMs = std::max(record.sentUnixMs, firstMs_);
    lastMs_ = std::max(lastMs_, atMs);
    while (static_cast<std::uint64_t>((atMs - firstMs_) / columnMs_) >= kPlotColumns) Coarsen();
    const auto index = static_cast<std::size_t>((atMs - firstMs_) / columnMs_);
    if (index >= columns_.size()) columns_.resize(index + 1);
    PlotColumn& column = columns_[index];
    switch (record.status) {
    case Status::Timeout:
        if (column.misses++ == 0) column.firstMissMs = atMs;
        return;
    case Status::Error:
        if (column.errors++ == 0) {
            column.firstErrorMs = atMs;
            column.firstError = Cut(record.error, kErrorTooltipPoints);
        }
        return;
    case Status::Reconnected:
        return;
    case Status::Ok:
        break;
    }
    if (const auto reading = NumericReading(record.reply)) AddReading(column, *reading, atMs);
}

// Twice as wide columns: each new one is two neighbours merged.
void PlotBuilder::Coarsen() {
    std::vector<PlotColumn> merged((columns_.size() + 1) / 2);
    for (std::size_t i = 0; i < merged.size(); ++i)
        merged[i] = 2 * i + 1 < columns_.size() ? Merge(columns_[2 * i], columns_[2 * i + 1])
                                                : columns_[2 * i];
    columns_ = std::move(merged);
    columnMs_ *= 2;
}

std::string PlotBuilder::Svg(const std::string& title, const std::string& caption) const {
    const std::vector<std::string> captionLines = Lines(caption);
    const double height = kCaptionTop + kCaptionLine * static_cast<double>(captionLines.size());
    const Axis time = TimeAxis(firstMs_, lastMs_ - firstMs_);
    const Axis value = ValueAxis(columns_);
    const double msPerUnit =
        static_cast<double>(std::max<std::int64_t>(lastMs_ - firstMs_, 1)) / time.scale.to;

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Px(kWidth) +
                      "\" height=\"" + Px(height) + "\" viewBox=\"0 0 " + Px(kWidth) + " " +
                      Px(height) + "\" font-family=\"sans-serif\" font-size=\"12\" fill=\"#222\">\n"
                      "<title>" + XmlText(title) + "</title>\n"
                      "<rect class=\"background\" width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n" +
                      Text(kLeft, 26, "title", "start", title, " font-size=\"16\"");
    svg += XAxisSvg(time) + YAxisSvg(value) + AxesSvg();
    svg += SeriesSvg(columns_, firstMs_, time.scale, value.scale, msPerUnit);
    svg += MarkersSvg(columns_, firstMs_, time.scale, msPerUnit);
    svg += LegendSvg();
    for (std::size_t i = 0; i < captionLines.size(); ++i)
        svg += Text(kLeft, kCaptionTop + kCaptionLine * static_cast<double>(i), "caption", "start",
                    captionLines[i]);
    return svg + "</svg>\n";
}

std::string XmlText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t point = 0;
        const std::size_t length = Decode(utf8, i, point);
        if (length == 0 || point < 0x20 || point == 0x7F || point == 0xFFFE || point == 0xFFFF) {
            out += kReplacement;
            i += length == 0 ? 1 : length;
            continue;
        }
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
