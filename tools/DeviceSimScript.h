// Scripts for the simulator (--script FILE): a JSON array whose entries
// answer the requests of each connection in turn; requests past its end get
// the answer of the --mode. An entry is an object with these members, all
// optional:
//   "reply": "text"     the text, followed by CR LF
//   "raw": "30 0d 0a"   exactly these bytes, given as hex pairs (blanks between
//                       pairs allowed), nothing added
//   "delay_ms": N       wait N ms (0 to 600000) before writing
//   "action": "silent"  write nothing; "close": end the connection in order;
//                       "reset": reset it (both after delay_ms)
//   "then": {...}       a further write after its own delay_ms, counted from
//                       the write before: an entry of the same form
//   "repeat": N         the entry answers N requests in a row (1 to
//                       kMaxRepeat; default 1), or "forever" (the last entry only)
// An entry without "reply", "raw" or "action" writes the device's own reply.
// "reply" and "raw" exclude each other; an action excludes both and "then".
// The whole list repeats when the file is an object instead:
//   {"repeat": N or "forever", "entries": [...]}
// Parsing is pure; an error names the entry it was found in, and a JSON
// syntax error its line and column too.
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceSimRules.h"

namespace devicesim {

class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ScriptStep {
    Step step;
    bool deviceReply = false;  // the step writes the device's own reply, not step.wire
};

inline constexpr std::uint64_t kForever = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::uint64_t kMaxRepeat = 1000000000;
inline constexpr int kMaxScriptDelayMs = 600000;
inline constexpr int kMaxJsonDepth = 64;

struct ScriptEntry {
    std::vector<ScriptStep> steps;
    std::uint64_t repeat = 1;  // requests in a row, or kForever
};

class Script {
public:
    Script() = default;
    Script(std::vector<ScriptEntry> entries, std::uint64_t passes);

    // The entry that answers request requestNumber (from 1) of a
    // connection, or nullptr when the script has none for it.
    const ScriptEntry* EntryFor(std::uint64_t requestNumber) const;
    const std::vector<ScriptEntry>& Entries() const { return entries_; }

private:
    std::vector<ScriptEntry> entries_;
    std::vector<std::uint64_t> ends_;  // requests up to and including each entry, in one pass
    std::uint64_t passes_ = 1;         // of the whole list, or kForever
};

// Throws ScriptError, its message naming the line and entry where it can.
Script ParseScript(std::string_view json);

// The answer of an entry when the device's own reply would be reply.
Answer PlanScripted(const ScriptEntry& entry, const std::string& reply);

// The script's entry for request requestNumber (from 1) if it has one, the
// mode's answer otherwise.
Answer PlanAnswer(const Behaviour& behaviour, const Script& script, const std::string& reply,
                  std::uint64_t requestNumber);

}  // namespace devicesim
