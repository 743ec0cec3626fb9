// Scripts for the simulator (--script FILE): a JSON array whose n-th entry
// says how to answer the n-th request of each connection; requests past its
// end get the answer of the --mode. An entry is an object with these
// members, all optional:
//   "reply": "text"     the text, followed by CR LF
//   "raw": "30 0d 0a"   exactly these bytes, given as hex pairs (blanks between
//                       pairs allowed), nothing added
//   "delay_ms": N       wait N ms (0 to 600000) before writing
//   "action": "silent"  write nothing; "close": end the connection in order;
//                       "reset": reset it (both after delay_ms)
//   "then": {...}       a further write after its own delay_ms, counted from
//                       the write before: an entry of the same form
// An entry without "reply", "raw" or "action" writes the device's own reply.
// "reply" and "raw" exclude each other; an action excludes both and "then".
// Parsing is pure; an error names the entry it was found in.
#pragma once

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

using ScriptEntry = std::vector<ScriptStep>;
using Script = std::vector<ScriptEntry>;

inline constexpr int kMaxScriptDelayMs = 600000;

// Throws ScriptError, its message naming the line and entry where it can.
Script ParseScript(std::string_view json);

// The answer of an entry when the device's own reply would be reply.
Answer PlanScripted(const ScriptEntry& entry, const std::string& reply);

// The script's entry for request requestNumber (from 1) if it has one, the
// mode's answer otherwise.
Answer PlanAnswer(const Behaviour& behaviour, const Script& script, const std::string& reply,
                  std::uint64_t requestNumber);

}  // namespace devicesim
