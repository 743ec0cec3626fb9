// The command line of the sorvin-cli tool, read without any I/O: a command, the
// devices' addresses (one or more), the text for "send" (or "-": command lines
// from standard input, with one address only), and the options, each given at most once. Anything it cannot take
// is wrong usage, with a message that says why; nothing is sent then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DeviceLink.h"
#include "Report.h"
#include "SysUtils.h"

namespace cli {

enum class Command { Measure, Zero, Send };
// What a record's reply field shows: the reply as text, or the bytes of the
// line as the device sent them, in hex.
enum class ReplyBytes { Text, Hex };

inline constexpr std::int64_t kMaxCount = 1'000'000'000;
inline constexpr int kMaxIntervalMs = 3'600'000;  // one hour
inline constexpr int kDefaultConnectTimeoutMs = 5'000;
inline constexpr int kMaxConnectTimeoutMs = 3'600'000;

struct Options {
    Command command = Command::Measure;
    std::vector<String> addresses;  // trimmed, each once: a device each, side by side
    String text;     // "send" only: the command line as typed
    bool linesFromInput = false;  // "send ADDRESS -": one command line per input line
    std::int64_t count = 1;
    int intervalMs = 0;
    Format format = Format::Text;
    ReplyBytes replyBytes = ReplyBytes::Text;
    std::uint16_t port = device::kDevicePort;
    int connectTimeoutMs = kDefaultConnectTimeoutMs;
    bool summary = false;  // --summary: the summary on standard error, wherever it goes
    String plotPath;       // --plot: the chart's file; empty: none
    String metricsPath;    // --metrics: the metrics' file, replaced after each record; empty: none
    bool reconnect = false;  // --reconnect: a link that fails is connected again
};

struct Parsed {
    enum class Kind { Run, Help, Version, Usage };
    Kind kind = Kind::Usage;
    Options options;      // Run only
    std::string problem;  // Usage only: what is wrong, one line
};

// arguments: the command line without the program's name.
Parsed ParseArguments(const std::vector<String>& arguments);

// The problem with a command line to send ("send"'s TEXT, or a line of its
// input), or an empty text when it is one line.
std::string CommandLineProblem(const String& text);

std::string UsageText();

// "sorvin-cli VERSION" and a line end: the product's version.
std::string VersionText();

}  // namespace cli
