// For the chart's tests and the documentation's picture: writes the chart of
// records read from a file, with the summary of the same records as its
// caption, as sorvin-cli does at the end of a run.
//
//   plot_sample INTERVAL_MS RECORDS OUT.svg TITLE
//
// RECORDS has a record a line, its fields separated by tabs:
//   sent_unix_ms  took_us  ok|timeout|error  reply or error message (UTF-8)
// The exchange is taken to start when it was sent and to end took_us later.
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Plot.h"
#include "Summary.h"

namespace {

bool ParseRecord(const std::string& line, cli::Record& record) {
    std::istringstream fields(line);
    std::string sent, took, status, text;
    if (!std::getline(fields, sent, '\t') || !std::getline(fields, took, '\t') ||
        !std::getline(fields, status, '\t'))
        return false;
    std::getline(fields, text);
    try {
        record.sentUnixMs = std::stoll(sent);
        record.tookUs = std::stoll(took);
    } catch (const std::exception&) {
        return false;
    }
    record.status = status == "ok" ? cli::Status::Ok
                    : status == "timeout" ? cli::Status::Timeout
                                          : cli::Status::Error;
    record.reply = record.status == cli::Status::Ok ? Utf8ToString(text) : String();
    record.error = record.status == cli::Status::Error ? text : std::string();
    return status == "ok" || status == "timeout" || status == "error";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: plot_sample INTERVAL_MS RECORDS OUT.svg TITLE\n";
        return 2;
    }
    std::ifstream in(argv[2]);
    cli::Summary summary(std::stoll(argv[1]) * 1000);
    cli::PlotBuilder plot;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        cli::Record record;
        if (!ParseRecord(line, record)) {
            std::cerr << "plot_sample: " << argv[2] << ":" << number << ": not a record\n";
            return 2;
        }
        const std::int64_t startUs = record.sentUnixMs * 1000;
        summary.Add(record, startUs, startUs + record.tookUs);
        plot.Add(record);
    }
    std::ofstream out(argv[3], std::ios::binary);
    out << plot.Svg(argv[4], cli::FormatSummary(summary.Result()));
    out.close();
    if (!in.eof() || !out) {
        std::cerr << "plot_sample: could not read " << argv[2] << " or write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
