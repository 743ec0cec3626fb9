#include "Session.h"

#include <chrono>
#include <thread>

#include "Arguments.h"
#include "DeviceLink.h"
#include "Report.h"

namespace cli {

namespace {

using Steady = std::chrono::steady_clock;

void PrintError(std::FILE* err, const std::string& line) {
    std::fprintf(err, "%s\n", line.c_str());
    std::fflush(err);
}

String CommandText(const Options& options) {
    switch (options.command) {
    case Command::Zero:
        return String(device::kZeroingCommand);
    case Command::Send:
        return options.text;
    case Command::Measure:
        break;
    }
    return String(device::kMeasureCommand);
}

std::int64_t UnixMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// One exchange and its record. An answer is a reply that is not empty; for
// "zero" only the reply "0" is one, and any other is reported as the window
// reports it.
bool ExchangeOnce(const Options& options, const TIdTCPClient* connection, std::FILE* out,
                  std::FILE* err) {
    Record record;
    record.sentUnixMs = UnixMilliseconds();
    const Steady::time_point start = Steady::now();
    record.reply = device::Exchange(connection, CommandText(options));
    record.tookUs =
        std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - start).count();
    const std::string line = FormatRecord(options.format, record);
    std::fwrite(line.data(), 1, line.size(), out);
    if (options.command != Command::Zero) return !record.reply.empty();
    if (device::IsZeroed(record.reply)) return true;
    PrintError(err, StringToUtf8(device::kZeroingRefused));
    return false;
}

// Each exchange starts the interval after the one before it started, or at
// once when that one took longer. Records spaced in time are written out
// one by one; a burst is written when it ends.
int Exchanges(const Options& options, const TIdTCPClient* connection, std::FILE* out,
              std::FILE* err) {
    const std::string header = Header(options.format);
    std::fwrite(header.data(), 1, header.size(), out);
    bool allAnswered = true;
    Steady::time_point due = Steady::now();
    for (std::int64_t i = 0; i < options.count; ++i) {
        std::this_thread::sleep_until(due);
        due += std::chrono::milliseconds(options.intervalMs);
        try {
            allAnswered = ExchangeOnce(options, connection, out, err) && allAnswered;
        } catch (const Exception& e) {
            std::fflush(out);
            PrintError(err, OneLine(e.Message()));
            return kSomeFailed;
        }
        if (options.intervalMs > 0) std::fflush(out);
    }
    std::fflush(out);
    return allAnswered ? kAllAnswered : kSomeFailed;
}

}  // namespace

int Run(const std::vector<String>& arguments, std::FILE* out, std::FILE* err) {
    const Parsed parsed = ParseArguments(arguments);
    if (parsed.kind == Parsed::Kind::Help) {
        std::fputs(UsageText().c_str(), out);
        return kAllAnswered;
    }
    if (parsed.kind == Parsed::Kind::Usage) {
        PrintError(err, "sorvin: " + parsed.problem + " (see sorvin --help)");
        return kWrongUsage;
    }
    TIdTCPClient client(nullptr);
    TIdTCPClient* connection = nullptr;
    try {
        device::Connect(connection, client, parsed.options.address);
    } catch (const Exception& e) {
        PrintError(err, OneLine(e.Message()));
        return kConnectionFailed;
    }
    return Exchanges(parsed.options, connection, out, err);
}

}  // namespace cli
