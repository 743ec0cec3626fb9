#include "Arguments.h"

#include <optional>
#include <string_view>

#include "DeviceLink.h"

namespace cli {

namespace {

Parsed Wrong(std::string problem) {
    Parsed parsed;
    parsed.problem = std::move(problem);
    return parsed;
}

bool HasControlCharacter(const String& text) {
    for (const char16_t c : text) {
        if (c < u' ' || c == u'\x7F') return true;
    }
    return false;
}

// Digits only, no sign or blank, at most max.
std::optional<std::int64_t> WholeNumber(const String& text, std::int64_t max) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > max) return std::nullopt;
    }
    return value;
}

// An empty text when the address may be one: the link trims the blanks
// around it; inside there can be neither blanks, control characters nor a
// port (the device's port is fixed).
std::string AddressProblem(const String& address) {
    if (HasControlCharacter(address)) return "the address holds a control character";
    const String trimmed = Trim(address);
    if (trimmed.empty()) return "the address is empty";
    if (trimmed.find(u' ') != String::npos) return "the address holds a blank";
    if (trimmed.find(u':') != String::npos)
        return "give the address without a port: the device's port is always " +
               std::to_string(device::kDevicePort);
    return {};
}

std::optional<Command> CommandNamed(const String& name) {
    if (name == u"measure") return Command::Measure;
    if (name == u"zero") return Command::Zero;
    if (name == u"send") return Command::Send;
    return std::nullopt;
}

std::optional<Format> FormatNamed(const String& name) {
    if (name == u"text") return Format::Text;
    if (name == u"csv") return Format::Csv;
    if (name == u"json") return Format::Json;
    return std::nullopt;
}

// Sets one option from its value; the problem, or an empty text.
std::string SetOption(const String& name, const String& value, Options& options) {
    const std::string shown = StringToUtf8(name);
    if (name == u"--count") {
        const auto count = WholeNumber(value, kMaxCount);
        if (!count || *count < 1)
            return "--count takes a whole number from 1 to " + std::to_string(kMaxCount);
        options.count = *count;
    } else if (name == u"--interval") {
        const auto interval = WholeNumber(value, kMaxIntervalMs);
        if (!interval)
            return "--interval takes milliseconds from 0 to " + std::to_string(kMaxIntervalMs);
        options.intervalMs = static_cast<int>(*interval);
    } else {
        const auto format = FormatNamed(value);
        if (!format) return "--format takes text, csv or json";
        options.format = *format;
    }
    return {};
}

bool IsOptionWithValue(const String& name) {
    return name == u"--count" || name == u"--interval" || name == u"--format";
}

Parsed FromPositionals(const std::vector<String>& words, Options options) {
    if (words.empty()) return Wrong("no command given");
    const auto command = CommandNamed(words[0]);
    if (!command) return Wrong("unknown command \"" + StringToUtf8(words[0]) + "\"");
    const std::size_t wanted = *command == Command::Send ? 3 : 2;
    const std::string name = StringToUtf8(words[0]);
    if (words.size() != wanted) {
        return Wrong(name + (wanted == 3 ? " takes an address and a text" : " takes an address"));
    }
    if (std::string problem = AddressProblem(words[1]); !problem.empty()) return Wrong(problem);
    options.command = *command;
    options.address = Trim(words[1]);
    if (wanted == 3) {
        if (HasControlCharacter(words[2]))
            return Wrong("the text is one line, without control characters");
        options.text = words[2];
    }
    Parsed parsed;
    parsed.kind = Parsed::Kind::Run;
    parsed.options = std::move(options);
    return parsed;
}

}  // namespace

// Options may stand anywhere, as "--count 5" or "--count=5"; "--" ends them,
// for a text that begins with "-". The last of a repeated option counts.
// "--help" wins over everything else before "--".
Parsed ParseArguments(const std::vector<String>& arguments) {
    for (const String& argument : arguments) {
        if (argument == u"--") break;
        if (argument == u"--help" || argument == u"-h") {
            Parsed help;
            help.kind = Parsed::Kind::Help;
            return help;
        }
    }
    Options options;
    std::vector<String> words;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const String& argument = arguments[i];
        if (optionsEnded || argument.empty() || argument[0] != u'-' || argument == u"-") {
            words.push_back(argument);
        } else if (argument == u"--") {
            optionsEnded = true;
        } else {
            const std::size_t equals = argument.find(u'=');
            const String name = argument.substr(0, equals);
            if (!IsOptionWithValue(name))
                return Wrong("unknown option \"" + StringToUtf8(argument) + "\"");
            String value;
            if (equals != String::npos) {
                value = argument.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                return Wrong(StringToUtf8(name) + " needs a value");
            }
            if (std::string problem = SetOption(name, value, options); !problem.empty())
                return Wrong(problem);
        }
    }
    return FromPositionals(words, std::move(options));
}

// The usage text, with the link's figures and commands filled in where it
// names them ("{port}" and the like).
std::string UsageText() {
    std::string text = R"(usage: sorvin measure ADDRESS [OPTIONS]
       sorvin zero ADDRESS [OPTIONS]
       sorvin send ADDRESS TEXT [OPTIONS]
       sorvin --help

Works the measuring device at ADDRESS (dotted IPv4 or a host name) on TCP port {port}:
  measure  asks for the measured value ("{measure}") and prints it
  zero     zeroes the device ("{zeroing}"); only the reply "0" is success
  send     sends TEXT as one command line and prints the reply

Options:
  --count N      N exchanges on one connection (1 to {count}; default 1)
  --interval MS  each exchange starts MS milliseconds after the one before
                 (0 to {interval}; default 0)
  --format F     text: each reply on a line of its own (default);
                 csv: timestamp,duration_ms,reply with a header line;
                 json: one object a line, {"timestamp":..,"duration_ms":..,"reply":..}.
                 The timestamp is when the request went out (UTC), duration_ms
                 how long its reply took
  --             ends the options (for a TEXT that begins with "-")

A reply that does not come within {deadline} ms, or is empty, is an empty value and a miss.
Output is UTF-8; errors go to standard error, one line each.

Exit status: 0 every exchange answered (zero: answered "0"), 1 some exchange failed
or was not answered, 2 wrong usage, 3 the connection failed.
)";
    const std::pair<const char*, std::string> fields[] = {
        {"{port}", std::to_string(device::kDevicePort)},
        {"{measure}", StringToUtf8(device::kMeasureCommand)},
        {"{zeroing}", StringToUtf8(device::kZeroingCommand)},
        {"{count}", std::to_string(kMaxCount)},
        {"{interval}", std::to_string(kMaxIntervalMs)},
        {"{deadline}", std::to_string(device::kReplyTimeoutMs)},
    };
    for (const auto& [name, value] : fields) {
        const std::string key = name;
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
            text.replace(at, key.size(), value);
        }
    }
    return text;
}

}  // namespace cli
