/*
 * Reads a script's JSON text into entries and picks the entry for a request by its number.
 * ParseScript first runs Checker over the text for syntax, repeated names and depth, then parses
 * it again into a document and builds one ScriptEntry for each element. Script keeps running
 * totals of the repeats, so a lookup is a division and a binary search. PlanAnswer asks the script
 * first and falls back to the mode when the script has no entry for the request. Errors in the
 * text leave as ScriptError, with the place put in front where it is known.
 */
#include "DeviceSimScript.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

namespace devicesim {

namespace {

using Json = nlohmann::json;

// A pass over the text before it is read as a document, for what the
// document would not tell: where a syntax error lies (line, column and
// entry), a member given twice (the document keeps the last one), and
// nesting too deep. The entries are those of the outermost array, or of the
// array that an outermost object names "entries".
class Checker {
public:
    std::string problem;  // set when the text is refused

    bool null() { return Value(); }
    bool boolean(bool) { return Value(); }
    bool number_integer(Json::number_integer_t) { return Value(); }
    bool number_unsigned(Json::number_unsigned_t) { return Value(); }
    bool number_float(Json::number_float_t, const Json::string_t&) { return Value(); }
    bool string(Json::string_t&) { return Value(); }
    bool binary(Json::binary_t&) { return Value(); }

    bool start_object(std::size_t) { return Open(true); }
    bool key(Json::string_t& name) {
        Level& object = levels_.back();
        if (!object.names.insert(name).second)
            return Refuse("member \"" + name + "\" given twice");
        object.lastName = name;
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(false); }
    bool end_array() { return Close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        // "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error ..."
        std::string text = error.what();
        const std::size_t at = text.find("at line ");
        if (at != std::string::npos) text.erase(0, at + 3);
        const std::size_t colon = text.find(": ");
        if (colon != std::string::npos) text.insert(colon, EntryNote());
        problem = text;
        return false;
    }

private:
    struct Level {
        bool object = false;
        bool entries = false;  // the array of the entries
        std::set<std::string> names;
        std::string lastName;
    };

    std::string EntryNote() const {
        for (const Level& level : levels_) {
            // finished_ counts whole entries, so the one being read is the next: after 2 finished,
            // "entry 3". The note is empty outside the entries array.
            if (level.entries) return ", entry " + std::to_string(finished_ + 1);
        }
        return {};
    }

    bool Refuse(const std::string& what) {
        const std::string note = EntryNote();
        problem = note.empty() ? what : note.substr(2) + ": " + what;
        return false;
    }

    bool Value() {
        // Counts a value only when the innermost open level is the entries array, so numbers and
        // strings deeper in an entry do not count.
        if (!levels_.empty() && levels_.back().entries) ++finished_;
        return true;
    }

    bool Open(bool object) {
        if (levels_.size() >= kMaxJsonDepth) return Refuse("nested too deeply");
        Level level;
        level.object = object;
        // An outermost array, or an array that is the direct value of "entries" in an outermost
        // object; lastName still holds the key that was read just before.
        level.entries = !object && (levels_.empty() || (levels_.size() == 1 &&
                                                        levels_[0].object &&
                                                        levels_[0].lastName == "entries"));
        levels_.push_back(std::move(level));
        return true;
    }

    bool Close() {
        // Popped first, so that the finished container counts as a value of the level around it.
        levels_.pop_back();
        return Value();
    }

    std::vector<Level> levels_;
    std::size_t finished_ = 0;  // entries read whole
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "30 0d 0a" or "300D0A"; throws ScriptError(where + ...) otherwise.
std::string HexBytes(const std::string& text, const std::string& where) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        const int high = HexDigit(text[i]);
        // A pair must stand together: "3 0" is refused, as is an odd digit at the end. "0d" gives
        // 0 * 16 + 13 = 13.
        const int low = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        if (high < 0 || low < 0)
            throw ScriptError(where + "\"raw\" must be hex pairs such as \"30 0d 0a\"");
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return bytes;
}

const std::string& Text(const Json& value, const char* name, const std::string& where) {
    if (!value.is_string()) throw ScriptError(where + "\"" + name + "\" must be a string");
    return value.get_ref<const std::string&>();
}

// A whole number in [0, high], written as JSON writes one (1e3 is one too).
bool WholeNumber(const Json& value, double high) {
    if (!value.is_number()) return false;
    const double number = value.get<double>();
    return number >= 0 && number <= high && std::floor(number) == number;
}

int Delay(const Json& value, const std::string& where) {
    if (!WholeNumber(value, kMaxScriptDelayMs)) {
        throw ScriptError(where + "\"delay_ms\" must be a whole number from 0 to " +
                          std::to_string(kMaxScriptDelayMs));
    }
    return static_cast<int>(value.get<double>());
}

std::uint64_t Repeat(const Json& value, const std::string& where) {
    if (value.is_string() && value.get_ref<const std::string&>() == "forever") return kForever;
    // WholeNumber lets 0 through, so the lower bound of 1 is tested apart.
    if (!WholeNumber(value, static_cast<double>(kMaxRepeat)) || value.get<double>() < 1) {
        throw ScriptError(where + "\"repeat\" must be a whole number from 1 to " +
                          std::to_string(kMaxRepeat) + " or \"forever\"");
    }
    return static_cast<std::uint64_t>(value.get<double>());
}

Step::Then Action(const std::string& name, const std::string& where) {
    // Stay with an empty wire makes silence: nothing is written and the connection stays open.
    if (name == "silent") return Step::Then::Stay;
    if (name == "close") return Step::Then::CloseInOrder;
    if (name == "reset") return Step::Then::Reset;
    throw ScriptError(where + "\"action\" must be \"silent\", \"close\" or \"reset\"");
}

const Json* Member(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

void OnlyMembers(const Json& object, std::initializer_list<std::string_view> names,
                 const std::string& where) {
    for (const auto& [name, value] : object.items()) {
        if (std::find(names.begin(), names.end(), name) == names.end())
            throw ScriptError(where + "unknown member \"" + name + "\"");
    }
}

// One object of an entry, and the ones its "then" chains to, appended to steps.
void AddSteps(const Json& object, const std::string& where, std::vector<ScriptStep>& steps) {
    if (!object.is_object()) throw ScriptError(where + "not an object");
    // steps is empty only for the entry's own object; in a "then" object "repeat" is an unknown
    // member, because repeating applies to the entry as a whole.
    if (steps.empty()) OnlyMembers(object, {"reply", "raw", "action", "then", "delay_ms", "repeat"}, where);
    else OnlyMembers(object, {"reply", "raw", "action", "then", "delay_ms"}, where);
    const Json* reply = Member(object, "reply");
    const Json* raw = Member(object, "raw");
    const Json* action = Member(object, "action");
    const Json* then = Member(object, "then");
    if (reply && raw) throw ScriptError(where + "\"reply\" and \"raw\" exclude each other");
    if (action && (reply || raw || then))
        throw ScriptError(where + "\"action\" goes with \"delay_ms\" only");
    ScriptStep step;
    if (const Json* delay = Member(object, "delay_ms")) step.step.delayMs = Delay(*delay, where);
    if (reply) step.step.wire = Text(*reply, "reply", where) + "\r\n";
    if (raw) step.step.wire = HexBytes(Text(*raw, "raw", where), where);
    if (action) step.step.then = Action(Text(*action, "action", where), where);
    // An object with only a delay, or an empty one, sends the device's reply, which is not known
    // until the request comes; PlanScripted fills it in.
    step.deviceReply = !reply && !raw && !action;
    steps.push_back(step);
    if (then) AddSteps(*then, where + "in \"then\": ", steps);
}

ScriptEntry Entry(const Json& object, const std::string& where) {
    ScriptEntry entry;
    AddSteps(object, where, entry.steps);
    if (const Json* repeat = Member(object, "repeat")) entry.repeat = Repeat(*repeat, where);
    return entry;
}

}  // namespace

Script::Script(std::vector<ScriptEntry> entries, std::uint64_t passes)
    : entries_(std::move(entries)), passes_(passes) {
    std::uint64_t end = 0;
    for (const ScriptEntry& entry : entries_) {
        // Running totals that stop at kForever instead of wrapping. Repeats 4 and 1 give ends_ 4
        // and 5.
        end = entry.repeat == kForever || end > kForever - entry.repeat ? kForever
                                                                        : end + entry.repeat;
        ends_.push_back(end);
    }
}

const ScriptEntry* Script::EntryFor(std::uint64_t requestNumber) const {
    // Without entries ends_.back() would have no element, and request 0 would wrap to the largest
    // index.
    if (entries_.empty() || requestNumber == 0) return nullptr;
    std::uint64_t index = requestNumber - 1;
    const std::uint64_t pass = index / ends_.back();
    if (passes_ != kForever && pass >= passes_) return nullptr;
    index %= ends_.back();
    // The first total above index marks the entry. With ends_ 4 and 5, request 5 has index 4 and
    // gets the second entry; request 6 begins pass 1 with index 0 and gets the first.
    const auto at = std::upper_bound(ends_.begin(), ends_.end(), index);
    return &entries_[static_cast<std::size_t>(at - ends_.begin())];
}

Script ParseScript(std::string_view json) {
    Checker checker;
    // Must come before Json::parse, which throws the library's own exception on bad text and keeps
    // the last of two equal names silently.
    if (!Json::sax_parse(json, &checker)) throw ScriptError(checker.problem);
    const Json document = Json::parse(json);
    const Json* list = &document;
    std::uint64_t passes = 1;
    const char* const notAScript =
        "not a JSON array of entries, nor an object of \"entries\" and \"repeat\"";
    if (document.is_object()) {
        list = Member(document, "entries");
        for (const auto& [name, value] : document.items()) {
            if (name != "entries" && name != "repeat") list = nullptr;
        }
        if (!list || !list->is_array()) throw ScriptError(notAScript);
        if (const Json* repeat = Member(document, "repeat")) passes = Repeat(*repeat, "");
    } else if (!document.is_array()) {
        throw ScriptError(notAScript);
    }
    std::vector<ScriptEntry> entries;
    for (std::size_t n = 0; n < list->size(); ++n) {
        const std::string where = "entry " + std::to_string(n + 1) + ": ";
        entries.push_back(Entry((*list)[n], where));
        // A forever entry would hide those behind it, as their totals could not rise above its
        // own.
        if (entries.back().repeat == kForever && n + 1 < list->size())
            throw ScriptError(where + "only the last entry can repeat \"forever\"");
    }
    return Script(std::move(entries), passes);
}

Answer PlanScripted(const ScriptEntry& entry, const std::string& reply) {
    Answer answer;
    for (const ScriptStep& step : entry.steps) {
        answer.push_back(step.step);
        // Only the bytes are replaced; the delay planned for the step stays. If several steps of a
        // chain ask for the device's reply, they send the same text.
        if (step.deviceReply) answer.back().wire = reply + "\r\n";
    }
    return answer;
}

Answer PlanAnswer(const Behaviour& behaviour, const Script& script, const std::string& reply,
                  std::uint64_t requestNumber) {
    // EntryFor gives nullptr when the passes are used up; the mode then sees the connection's full
    // requestNumber, so a first-request mode such as close has no effect after a script that
    // answered request 1.
    if (const ScriptEntry* entry = script.EntryFor(requestNumber))
        return PlanScripted(*entry, reply);
    return PlanAnswer(behaviour, reply, requestNumber);
}

}  // namespace devicesim
