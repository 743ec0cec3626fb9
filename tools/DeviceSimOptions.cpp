/*
 * Turns the argument list into an Options by looking each argument up in a table of rules, where a
 * rule's function checks the value and stores it. ParseOptions walks the list once, keeps the
 * names already seen to refuse repeats and the one excluded pair, and consumes a value together
 * with its option. The first problem found ends the walk with a UsageError. The usage text is a
 * constant beside the table and has to be changed with it by hand.
 */
#include "DeviceSimOptions.h"

#include <charconv>
#include <set>

#include "Resolver.h"
#include "SysUtils.h"

namespace devicesim {

// One array, joined from adjacent literals; the header's extern declaration gives it external
// linkage, which a const array would not have otherwise. It repeats values set elsewhere, such as
// port 55000 and 8 clients from Options and 12.3456 and 0.002 from Device, so a change there needs
// one here.
const char kUsage[] =
    "usage: device_sim [--address 127.0.0.1] [--port 55000] [--mode MODE] [--script FILE]\n"
    "                  [--seed N] [--max-seconds N] [--max-clients N | --single-client]\n"
    "                  [--idle-seconds N]\n"
    "\n"
    "Simulates the measuring device on a 127.0.0.0/8 address (no other is accepted).\n"
    "Its commands and replies are described in docs/protocol.md; each reply ends with CR LF.\n"
    "Each option may be given once.\n"
    "\n"
    "Readings: the device's quantity starts at 12.3456 and takes a small random step\n"
    "(normal, standard deviation 0.002) at each reading, shared by all connections, so\n"
    "readings wander slowly. Zeroing takes the quantity as it stands as the new zero:\n"
    "later readings are relative to it, near 0.0000 at first.\n"
    "--seed N          start the random steps from N (0 to 4294967295), so that a run\n"
    "                  gives the same readings in the same order of requests\n"
    "                  (default: a new seed each run)\n"
    "\n"
    "MODE (default normal):\n"
    "  normal           answer as the device does\n"
    "  delay=MS         answer each request MS milliseconds late\n"
    "  late-every=N:MS  answer every N-th request of a connection MS milliseconds late\n"
    "  silent           never answer\n"
    "  cr-only          end each reply with CR alone\n"
    "  two-lines        send a second line after each reply\n"
    "  long-line        answer with a line of 16385 bytes before its LF\n"
    "  high-bytes       put bytes above 0x7F around each reply\n"
    "  close            end the connection in order after the first request, without a reply\n"
    "  reset            reset the connection 30 ms after the first request, without a reply\n"
    "  zeroing-fails    answer zeroing with \"1\"\n"
    "A connection serves its requests one after the other: while an answer waits, the\n"
    "next request waits its turn.\n"
    "\n"
    "--script FILE     a JSON array: its entries answer the requests of each connection\n"
    "                  in turn; later requests get the answer of MODE. An entry is an\n"
    "                  object of these members, all optional:\n"
    "                    \"reply\": \"text\"    the text, then CR LF\n"
    "                    \"raw\": \"30 0d 0a\"  exactly these bytes (hex pairs), nothing added\n"
    "                    \"delay_ms\": N      wait N ms (0 to 600000) first\n"
    "                    \"action\": \"silent\" | \"close\" | \"reset\"\n"
    "                                       no answer; end the connection in order; reset it\n"
    "                    \"then\": {...}      a further write, its delay_ms counted from the\n"
    "                                       write before: an entry of the same form\n"
    "                    \"repeat\": N        the entry answers N requests in a row (1 to\n"
    "                                       1000000000), or \"forever\" (the last entry only)\n"
    "                  With none of reply, raw and action, the entry sends the device's own\n"
    "                  reply. An action goes with delay_ms only. For example:\n"
    "                    [{\"action\": \"silent\"}, {\"delay_ms\": 150},\n"
    "                     {\"reply\": \"R3\", \"then\": {\"delay_ms\": 50, \"reply\": \"X3\"}}]\n"
    "                  The whole list repeats, N times or \"forever\", when the file is\n"
    "                  {\"repeat\": N, \"entries\": [...]}; every 5th reply dropped:\n"
    "                    {\"repeat\": \"forever\",\n"
    "                     \"entries\": [{\"repeat\": 4}, {\"action\": \"silent\"}]}\n"
    "                  and a reset after 100 replies: [{\"repeat\": 100}, {\"action\": \"reset\"}]\n"
    "                  A file that cannot be read or is not such a script stops the\n"
    "                  simulator before it listens, with status 2.\n"
    "\n"
    "--max-seconds N   stop after N seconds, whatever is waiting (default: run until stopped)\n"
    "--max-clients N   serve up to N connections at once, each on its own (default 8)\n"
    "--single-client   serve one connection at a time, as many devices do\n"
    "                  A connection beyond the limit is accepted and ended in order at\n"
    "                  once, with a log line, so that its client sees the end at once\n"
    "                  instead of hanging in the listen queue: an orderly end of stream\n"
    "                  before any reply, never a reset (Sorvin shows \"Die Verbindung wurde\n"
    "                  erfolgreich geschlossen.\"), with --single-client as past --max-clients\n"
    "--idle-seconds N  close a connection when nothing was received or sent for N seconds\n"
    "                  (default: off)\n"
    "\n"
    "SIGTERM and SIGINT (Ctrl+C) end the simulator in order: open connections are\n"
    "closed, the log is written whole, the status is 0.\n"
    "The log goes to standard output, a line per event; lines that cannot be written\n"
    "at once are dropped and counted, so an unread output never holds up a reply.\n";

namespace {

// 365 days, 31536000 seconds, which fits even a 32-bit long, so the casts to long below lose
// nothing.
constexpr long kMaxLimitSeconds = 86400L * 365;

// A plain decimal in [low, high]: digits only, the whole text.
std::optional<long long> Decimal(const std::string& text, long long low, long long high) {
    // The digit test comes first because from_chars takes a minus sign itself: "-0" would
    // otherwise pass as 0 where low is 0.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for long long comes back as an error code, not as a wrapped value, so a
    // long run of digits is refused just like 70000 for a port.
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// Decimal with the refusal put into words; option serves only for the message, e.g. --port takes a
// whole number from 1 to 65535, not "0".
long long NumberOf(const std::string& option, const std::string& text, long long low,
                   long long high) {
    const auto value = Decimal(text, low, high);
    if (!value) {
        throw UsageError(option + " takes a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not \"" + text + "\"");
    }
    return *value;
}

// Each option once: whether it takes a value, and what it sets.
struct OptionRule {
    const char* name;
    bool takesValue;
    // A plain function pointer, so the lambdas in the table cannot capture; all they need comes in
    // as arguments. value is empty when takesValue is false.
    void (*apply)(Options& options, const std::string& option, const std::string& value);
};

const OptionRule kOptionRules[] = {
    {"--address", true,
     [](Options& options, const std::string&, const std::string& value) {
         // ParseDottedIPv4 takes a String, so the text is converted for the check alone; the
         // option keeps the text as typed. The loopback test runs only on an address that was
         // parsed.
         const auto address = ParseDottedIPv4(String(value.begin(), value.end()));
         if (!address || !IsLoopbackIPv4(*address))
             throw UsageError("the address must be in 127.0.0.0/8, not \"" + value + "\"");
         options.address = value;
     }},
    {"--port", true,
     [](Options& options, const std::string& option, const std::string& value) {
         options.port = static_cast<std::uint16_t>(NumberOf(option, value, 1, 65535));
     }},
    {"--mode", true,
     [](Options& options, const std::string&, const std::string& value) {
         // ParseMode also checks the numbers inside a mode, so delay=700000 ends here as an
         // unknown mode, being over the 600000 ms limit.
         const auto behaviour = ParseMode(value);
         if (!behaviour) throw UsageError("unknown mode \"" + value + "\"");
         options.behaviour = *behaviour;
     }},
    {"--script", true,
     [](Options& options, const std::string&, const std::string& value) {
         options.scriptPath = value;
     }},
    {"--seed", true,
     [](Options& options, const std::string& option, const std::string& value) {
         // A given 0 stays distinct from no seed, because the field is an optional.
         options.seed = static_cast<std::uint32_t>(NumberOf(option, value, 0, 4294967295LL));
     }},
    {"--max-seconds", true,
     [](Options& options, const std::string& option, const std::string& value) {
         options.maxSeconds = static_cast<long>(NumberOf(option, value, 1, kMaxLimitSeconds));
     }},
    {"--max-clients", true,
     [](Options& options, const std::string& option, const std::string& value) {
         options.maxClients = static_cast<int>(NumberOf(option, value, 1, 256));
     }},
    {"--single-client", false,
     [](Options& options, const std::string&, const std::string&) { options.maxClients = 1; }},
    {"--idle-seconds", true,
     [](Options& options, const std::string& option, const std::string& value) {
         options.idleSeconds = static_cast<long>(NumberOf(option, value, 1, kMaxLimitSeconds));
     }},
};

// Exact comparison: "--port=5000" finds no rule, since a value must be an argument of its own.
// nullptr means unknown.
const OptionRule* RuleOf(const std::string& option) {
    for (const OptionRule& rule : kOptionRules) {
        if (option == rule.name) return &rule;
    }
    return nullptr;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& arguments) {
    Options options;
    std::set<std::string> given;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Returns at once: arguments after it are not looked at, but an error before it has
        // already been thrown. After an option that takes a value, "--help" is that value and does
        // not reach this test.
        if (option == "--help" || option == "-h") {
            options.help = true;
            return options;
        }
        const OptionRule* rule = RuleOf(option);
        if (!rule) {
            if (option.rfind("-", 0) == 0) throw UsageError("unknown option " + option);
            throw UsageError("unexpected argument \"" + option + "\"");
        }
        if (!given.insert(option).second) throw UsageError(option + " given twice");
        // Tested after each insertion and before apply, so the pair is caught in either order;
        // both set maxClients, and the later would otherwise win.
        if (given.count("--single-client") && given.count("--max-clients"))
            throw UsageError("--single-client and --max-clients exclude each other");
        // Must precede the ++i below, which would read past the end of arguments.
        if (rule->takesValue && i + 1 >= arguments.size())
            throw UsageError("missing value for " + option);
        // Steps i onto the value, so the loop goes on behind it. A value may begin with a dash: in
        // "--port --seed" the second is taken as the port and refused as no number.
        rule->apply(options, option, rule->takesValue ? arguments[++i] : std::string());
    }
    return options;
}

}  // namespace devicesim
