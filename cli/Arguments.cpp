/*
 * Turns the program's arguments into a Parsed and builds the usage and version texts.
 * ParseArguments looks for help and version first, then splits the arguments into options and
 * plain words; each option's setter checks its value and stores it in Options, and FromPositionals
 * reads the words as command, addresses and text. Checks report through a string that is empty
 * when nothing is wrong, and the first problem found ends the parse. One table of option rows
 * serves both the parser and the usage text, so a new option needs a single new row.
 */
#include "Arguments.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "DeviceLink.h"
#include "SorvinVersion.h"

namespace cli {

namespace {

// The options gathered so far are dropped: the result holds the problem text and defaults for the
// rest.
Parsed Wrong(std::string problem) {
    Parsed parsed;
    parsed.problem = std::move(problem);
    return parsed;
}

// Tab, CR and LF count as control characters here, and so does DEL; code units from U+0080 up
// pass.
bool HasControlCharacter(const String& text) {
    for (const char16_t c : text) {
        if (c < u' ' || c == u'\x7F') return true;
    }
    return false;
}

// Digits only, no sign or blank, at most max.
std::optional<std::int64_t> WholeNumber(const String& text, std::int64_t max) {
    // Without this an empty text would come out as 0, and "--interval=" would be taken for a valid
    // interval.
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
        // Checking after each digit stops the loop before value can grow past max * 10 + 9,
        // however long the text is. With max 65535, "655360" is given up at its fifth digit, when
        // value is 65536. Leading zeros are accepted: "007" gives 7.
        if (value > max) return std::nullopt;
    }
    return value;
}

// An IPv6 literal: in brackets, or with more than one colon.
bool LooksLikeIPv6(const String& address) {
    // The address must not be empty, because front() is read; AddressProblem has ruled that out
    // before it calls. "fe80::1" has a second colon and "[::1]" a bracket, while "host:80" has one
    // colon and is left to the port check.
    const std::size_t colon = address.find(u':');
    return address.front() == u'[' ||
           (colon != String::npos && address.find(u':', colon + 1) != String::npos);
}

// An empty text when the address may be one: the link trims the blanks
// around it; inside there can be neither blanks, control characters nor a
// port (that is --port's), and the link is IPv4 only.
std::string AddressProblem(const String& address) {
    // The text is checked as it was given, before trimming, so a tab or line end at either end is
    // refused too.
    if (HasControlCharacter(address)) return "the address holds a control character";
    const String trimmed = Trim(address);
    if (trimmed.empty()) return "the address is empty";
    if (trimmed.find(u' ') != String::npos) return "the address holds a blank";
    // This comes before the test for a single colon: otherwise "::1" would be answered with the
    // advice about --port.
    if (LooksLikeIPv6(trimmed))
        return "the device link is IPv4: give a dotted IPv4 address or a host name";
    if (trimmed.find(u':') != String::npos)
        return "give the address without a port, and the port with --port";
    return {};
}

// Names match exactly, in lower case and in full; "Measure" or "meas" is no command.
std::optional<Command> CommandNamed(const String& name) {
    if (name == u"measure") return Command::Measure;
    if (name == u"zero") return Command::Zero;
    if (name == u"send") return Command::Send;
    return std::nullopt;
}

// "text, csv or json": every format's name.
std::string FormatNames() {
    std::string names;
    const auto formats = Formats();
    for (std::size_t i = 0; i < formats.size(); ++i) {
        // The separator goes before each name but the first, and the last name gets " or ": of
        // three names, the second follows ", " and the third " or ".
        if (i > 0) names += i + 1 == formats.size() ? " or " : ", ";
        names += formats[i].name;
    }
    return names;
}

// Each setter takes the option's value and gives the problem with it, or an
// empty text; a flag's setter is given the empty text.
using Setter = std::string (*)(const String& value, Options& options);

// An option is one row: its name, what its value is called in the usage text
// (empty for a flag, which takes none), its lines there (fields in braces
// are filled in by UsageText; lines after the first continue it), and its
// setter.
struct OptionRow {
    // Holds the dashes too, since it is compared with the argument as typed.
    std::u16string_view name;
    // Being empty is what makes the option a flag for ParseArguments, which then refuses "=value"
    // and leaves the next argument alone.
    std::string_view value;
    std::string_view usage;
    Setter set;
};

// The rows' order is their order in the usage text. The lambdas capture nothing, so they convert
// to the plain function pointers that Setter asks for; each setter stores its value only after its
// checks have passed.
constexpr OptionRow kOptions[] = {
    {u"--count", "N", "N exchanges on one connection (1 to {count}; default 1)",
     [](const String& value, Options& options) -> std::string {
         const auto count = WholeNumber(value, kMaxCount);
         // WholeNumber bounds the value from above only, so 0 has to be refused here.
         if (!count || *count < 1)
             return "--count takes a whole number from 1 to " + std::to_string(kMaxCount);
         options.count = *count;
         return {};
     }},
    {u"--interval", "MS",
     "each exchange starts MS milliseconds after the one before\n(0 to {interval}; default 0)",
     [](const String& value, Options& options) -> std::string {
         const auto interval = WholeNumber(value, kMaxIntervalMs);
         // Zero is a valid interval, so unlike --count this needs no lower bound.
         if (!interval)
             return "--interval takes milliseconds from 0 to " + std::to_string(kMaxIntervalMs);
         options.intervalMs = static_cast<int>(*interval);
         return {};
     }},
    {u"--format", "F", "{formats}",
     [](const String& value, Options& options) -> std::string {
         const auto format = FormatNamed(StringToUtf8(value));
         if (!format) return "--format takes " + FormatNames();
         options.format = *format;
         return {};
     }},
    {u"--reply-bytes", "B",
     "text: the reply as text (default); hex: the reply line's\n"
     "bytes as the device sent them, two hex digits a byte",
     [](const String& value, Options& options) -> std::string {
         if (value == u"text") {
             options.replyBytes = ReplyBytes::Text;
         } else if (value == u"hex") {
             options.replyBytes = ReplyBytes::Hex;
         } else {
             return "--reply-bytes takes text or hex";
         }
         return {};
     }},
    {u"--port", "N", "the device's TCP port (default {port})",
     [](const String& value, Options& options) -> std::string {
         const auto port = WholeNumber(value, 65535);
         if (!port || *port < 1) return "--port takes a number from 1 to 65535";
         // The limit of 65535 is the largest value of 16 bits, so the cast loses nothing.
         options.port = static_cast<std::uint16_t>(*port);
         return {};
     }},
    {u"--connect-timeout", "MS",
     "give up connecting after MS milliseconds\n(1 to {connect_max}; default {connect})",
     [](const String& value, Options& options) -> std::string {
         const auto limit = WholeNumber(value, kMaxConnectTimeoutMs);
         if (!limit || *limit < 1)
             return "--connect-timeout takes milliseconds from 1 to " +
                    std::to_string(kMaxConnectTimeoutMs);
         options.connectTimeoutMs = static_cast<int>(*limit);
         return {};
     }},
    {u"--summary", "",
     "a summary of the run on standard error when it ends\n"
     "(always when standard error is a terminal)",
     [](const String&, Options& options) -> std::string {
         options.summary = true;
         return {};
     }},
    {u"--reconnect", "",
     "after a link failure, connect again (waits of 0.1 s doubling\n"
     "up to 5 s) and go on with the next exchange",
     [](const String&, Options& options) -> std::string {
         options.reconnect = true;
         return {};
     }},
    {u"--plot", "FILE.svg",
     "a chart of the readings over time, written to FILE.svg\n"
     "when the run ends (also when it is stopped)",
     [](const String& value, Options& options) -> std::string {
         // The parser passes an empty value on, as from "--plot=", so it is refused here.
         if (value.empty()) return "--plot takes the name of the chart's file";
         if (HasControlCharacter(value)) return "--plot's file name holds a control character";
         options.plotPath = value;
         return {};
     }},
    {u"--metrics", "FILE.prom",
     "the run's counters, last reading and reply times for\n"
     "Prometheus (the node exporter's textfile collector),\n"
     "FILE.prom replaced after each record (ten times a second\n"
     "at most) and at the end",
     [](const String& value, Options& options) -> std::string {
         if (value.empty()) return "--metrics takes the name of the metrics' file";
         if (HasControlCharacter(value))
             return "--metrics' file name holds a control character";
         options.metricsPath = value;
         return {};
     }},
};

// The pointer is into the static table and stays valid for the whole run. Names must match in
// full; abbreviations are unknown options.
const OptionRow* OptionNamed(const String& name) {
    for (const OptionRow& option : kOptions) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

// The command, then the addresses; for "send" the last word is the text.
Parsed FromPositionals(const std::vector<String>& words, Options options, bool countGiven) {
    // countGiven tells whether --count was typed, which options.count cannot show: "--count 1"
    // looks the same as the default.
    if (words.empty()) return Wrong("no command given");
    const auto command = CommandNamed(words[0]);
    if (!command) return Wrong("unknown command \"" + StringToUtf8(words[0]) + "\"");
    const bool send = *command == Command::Send;
    const std::string name = StringToUtf8(words[0]);
    // The command itself is counted: "send" needs command, address and text, the others command
    // and address.
    if (words.size() < (send ? 3u : 2u)) {
        return Wrong(name + (send ? " takes an address and a text" : " takes an address"));
    }
    const std::size_t addressesEnd = send ? words.size() - 1 : words.size();
    for (std::size_t i = 1; i < addressesEnd; ++i) {
        if (std::string problem = AddressProblem(words[i]); !problem.empty()) return Wrong(problem);
        const String address = Trim(words[i]);
        if (std::find(options.addresses.begin(), options.addresses.end(), address) !=
            options.addresses.end())
            return Wrong("the address " + StringToUtf8(address) + " is given more than once");
        options.addresses.push_back(address);
    }
    options.command = *command;
    // This holds after "--" as well, since both ways the word arrives here as a plain "-"; a text
    // of one hyphen therefore cannot be sent from the command line.
    if (send && words.back() == u"-") {
        if (countGiven) return Wrong("send - makes one exchange for each input line: drop --count");
        if (options.addresses.size() > 1)
            return Wrong("send - reads its input for one device: give one address");
        options.linesFromInput = true;
    } else if (send) {
        if (std::string problem = CommandLineProblem(words.back()); !problem.empty())
            return Wrong(problem);
        options.text = words.back();
    }
    Parsed parsed;
    parsed.kind = Parsed::Kind::Run;
    parsed.options = std::move(options);
    return parsed;
}

}  // namespace

// Options may stand anywhere, as "--count 5" or "--count=5"; "--" ends them,
// for a text that begins with "-". An option given twice is wrong usage,
// whatever its values. "--help", then "--version", win over everything else
// before "--".
Parsed ParseArguments(const std::vector<String>& arguments) {
    // The first pass looks at each argument up to "--", even one that would be an option's value:
    // "--plot --help" asks for help.
    Parsed early;
    early.kind = Parsed::Kind::Run;
    for (const String& argument : arguments) {
        if (argument == u"--") break;
        // There is no break on a match, so a --help that follows --version still replaces it.
        if (argument == u"--help" || argument == u"-h") early.kind = Parsed::Kind::Help;
        if (argument == u"--version" && early.kind != Parsed::Kind::Help)
            early.kind = Parsed::Kind::Version;
    }
    if (early.kind != Parsed::Kind::Run) return early;
    Options options;
    std::vector<String> words;
    std::vector<String> given;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const String& argument = arguments[i];
        // A lone "-" is a word, as "send" needs it for standard input. The empty test stands
        // before argument[0] so that an empty argument becomes a word without its first character
        // being examined.
        if (optionsEnded || argument.empty() || argument[0] != u'-' || argument == u"-") {
            words.push_back(argument);
        } else if (argument == u"--") {
            optionsEnded = true;
        } else {
            // Without "=" this is npos, and substr then yields the whole argument as the name.
            // "--count=5" gives 7 and the name "--count".
            const std::size_t equals = argument.find(u'=');
            const String name = argument.substr(0, equals);
            const OptionRow* option = OptionNamed(name);
            if (!option) return Wrong("unknown option \"" + StringToUtf8(argument) + "\"");
            // Names are stored without their values, so "--count 5 --count=5" is caught as a
            // repeat.
            if (std::find(given.begin(), given.end(), name) != given.end())
                return Wrong(StringToUtf8(name) + " is given more than once");
            given.push_back(name);
            String value;
            if (option->value.empty()) {
                if (equals != String::npos) return Wrong(StringToUtf8(name) + " takes no value");
            } else if (equals != String::npos) {
                // Only the first "=" divides: "--plot=a=b.svg" names the file "a=b.svg".
                value = argument.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken whatever it looks like, and ++i keeps the loop from
                // reading it again. In "--interval --summary" the second becomes the value, which
                // the setter then refuses.
                value = arguments[++i];
            } else {
                return Wrong(StringToUtf8(name) + " needs a value");
            }
            if (std::string problem = option->set(value, options); !problem.empty())
                return Wrong(problem);
        }
    }
    // Two options are involved and may come in either order, so this can be judged only after the
    // loop.
    if (options.format == Format::Influx && options.replyBytes == ReplyBytes::Hex)
        return Wrong("--reply-bytes hex does not go with --format influx, whose value is the reply's");
    const bool countGiven = std::find(given.begin(), given.end(), u"--count") != given.end();
    return FromPositionals(words, std::move(options), countGiven);
}

// A CR or LF inside the text would end the command line early and make more than one of it. An
// empty text is accepted.
std::string CommandLineProblem(const String& text) {
    return HasControlCharacter(text) ? "the text is one line, without control characters" : "";
}

namespace {

// One option's lines in the usage text: the first after the label, in a
// column of its own, each further one indented to that column.
constexpr std::size_t kUsageColumn = 25;

std::string UsageLines(std::string label, std::string_view lines) {
    // Pads the label to the column: "  --count N" has 11 characters and gets 14 blanks. A label of
    // 24 or more still gets one blank, so it never runs into the text.
    std::string text = label.append(kUsageColumn - std::min(label.size(), kUsageColumn - 1), ' ');
    // The <= lets an empty text still give one line, so the label keeps its line end. After the
    // last line, start is size + 1 and the loop stops.
    for (std::size_t start = 0; start <= lines.size();) {
        const std::size_t end = std::min(lines.find('\n', start), lines.size());
        if (start > 0) text.append(kUsageColumn, ' ');
        text.append(lines.substr(start, end - start)).append("\n");
        start = end + 1;
    }
    return text;
}

// --format's lines: each format's name and what it writes.
std::string FormatsUsage() {
    std::string lines;
    const auto formats = Formats();
    for (std::size_t i = 0; i < formats.size(); ++i) {
        lines.append(formats[i].name).append(": ").append(formats[i].usage);
        // The line break lets UsageLines put each format on a line of its own; the last one has no
        // separator.
        if (i + 1 < formats.size()) lines += ";\n";
    }
    return lines;
}

std::string OptionsUsage() {
    std::string text;
    for (const OptionRow& option : kOptions) {
        std::string label = "  " + StringToUtf8(String(option.name));
        if (!option.value.empty()) label.append(" ").append(option.value);
        // The formats go in before the layout because their line breaks need indenting. Fields
        // such as "{count}" stay as they are here and are filled in by UsageText.
        text += UsageLines(label, option.usage == "{formats}" ? FormatsUsage()
                                                             : std::string(option.usage));
    }
    return text;
}

}  // namespace

// The usage text, with the link's figures and commands filled in where it
// names them ("{port}" and the like).
std::string UsageText() {
    std::string text = R"(usage: sorvin-cli measure ADDRESS... [OPTIONS]
       sorvin-cli zero ADDRESS... [OPTIONS]
       sorvin-cli send ADDRESS... TEXT [OPTIONS]
       sorvin-cli send ADDRESS - [OPTIONS]
       sorvin-cli --help
       sorvin-cli --version

Works the measuring device at ADDRESS (dotted IPv4 or a host name) over TCP;
several addresses are several devices, each on its own connection, side by side:
  measure  asks for the measured value ("{measure}") and prints it
  zero     zeroes the device ("{zeroing}"); only the reply "0" is success
  send     sends TEXT as one command line and prints the reply; with "-",
           sends each line of standard input and prints each reply as it comes

Options (each at most once):
{options}  --                     ends the options (for a TEXT that begins with "-")

Each record is written when its exchange ends. Its status is ok (a reply came),
timeout (none within {deadline} ms: an empty value and a miss) or error (its message
goes to standard error too). A reply error such as an over-long line is a record and
the run goes on; a connection that fails ends the run after a record that says why
(with --reconnect: a record with status reconnected once it is back, and the run
goes on). Each record carries its device's address; in text output with several
devices, each record begins with it. Output is UTF-8; control characters in text
output are shown as \xNN. On a terminal, a run of several exchanges keeps a
progress line on standard error.

Exit status (with several devices, the worst of theirs): 0 every exchange answered
(zero: answered "0"), 1 some exchange failed or was not answered, 2 wrong usage,
3 the connection failed, 4 the output or the chart could not be written,
130 interrupted (Ctrl-C), 143 terminated, 129 hung up.
See docs/cli.md.
)";
    const std::pair<const char*, std::string> fields[] = {
        {"{port}", std::to_string(device::kDevicePort)},
        {"{measure}", StringToUtf8(device::kMeasureCommand)},
        {"{zeroing}", StringToUtf8(device::kZeroingCommand)},
        {"{count}", std::to_string(kMaxCount)},
        {"{interval}", std::to_string(kMaxIntervalMs)},
        {"{deadline}", std::to_string(device::kReplyDeadline.count())},
        {"{connect}", std::to_string(kDefaultConnectTimeoutMs)},
        {"{connect_max}", std::to_string(kMaxConnectTimeoutMs)},
    };
    // The options must go in before the fields are filled, because their lines hold "{count}",
    // "{port}" and others. The 9 is the length of "{options}"; if the template lost that mark,
    // replace would throw std::out_of_range.
    text.replace(text.find("{options}"), 9, OptionsUsage());
    for (const auto& [name, value] : fields) {
        const std::string key = name;
        // The search resumes where the value was put, so a value must not contain its own key or
        // the loop would never end. The closing brace is part of the key, which keeps "{connect}"
        // from matching inside "{connect_max}".
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
            text.replace(at, key.size(), value);
        }
    }
    return text;
}

std::string VersionText() {
    return std::string("sorvin-cli ") + sorvin::kVersion + "\n";
}

}  // namespace cli
