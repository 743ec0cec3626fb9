// For the CSV read-back test: writes the records of given replies as
// sorvin-cli's csv output, through the tool's own formatting.
//
//   csv_sample < REPLIES > OUT.csv
//
// REPLIES has a reply a line, as the hex of its UTF-8 text; each becomes an
// answered record with that reply, and an error record whose message is the
// same text.
#include <iostream>
#include <string>

#include "Report.h"

namespace {

bool FromHex(const std::string& hex, std::string& bytes) {
    if (hex.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        try {
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main() {
    std::cout << cli::Header(cli::Format::Csv);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::string text;
        if (!FromHex(line, text)) {
            std::cerr << "csv_sample: not hex: " << line << "\n";
            return 2;
        }
        cli::Record answered{.sentUnixMs = 0, .tookUs = 1000, .status = cli::Status::Ok,
                             .reply = Utf8ToString(text)};
        answered.address = "127.0.0.1";
        cli::Record failed = answered;
        failed.status = cli::Status::Error;
        failed.reply.clear();
        failed.error = text;
        failed.code = "socket";
        std::cout << cli::FormatRecord(cli::Format::Csv, answered)
                  << cli::FormatRecord(cli::Format::Csv, failed);
    }
    return std::cout.flush() ? 0 : 1;
}
