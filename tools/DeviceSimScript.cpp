#include "DeviceSimScript.h"

#include <cmath>

#include "DeviceSimJson.h"

namespace devicesim {

namespace {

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
        const int low = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        if (high < 0 || low < 0)
            throw ScriptError(where + "\"raw\" must be hex pairs such as \"30 0d 0a\"");
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return bytes;
}

const std::string& Text(const JsonValue& value, const char* name, const std::string& where) {
    if (value.kind != JsonValue::Kind::String)
        throw ScriptError(where + "\"" + name + "\" must be a string");
    return value.text;
}

int Delay(const JsonValue& value, const std::string& where) {
    if (value.kind != JsonValue::Kind::Number || value.number < 0 ||
        value.number > kMaxScriptDelayMs || std::floor(value.number) != value.number) {
        throw ScriptError(where + "\"delay_ms\" must be a whole number from 0 to " +
                          std::to_string(kMaxScriptDelayMs));
    }
    return static_cast<int>(value.number);
}

Step::Then Action(const std::string& name, const std::string& where) {
    if (name == "silent") return Step::Then::Stay;
    if (name == "close") return Step::Then::CloseInOrder;
    if (name == "reset") return Step::Then::Reset;
    throw ScriptError(where + "\"action\" must be \"silent\", \"close\" or \"reset\"");
}

// One object of an entry, and the ones its "then" chains to, appended to steps.
void AddSteps(const JsonValue& object, const std::string& where, ScriptEntry& steps) {
    if (object.kind != JsonValue::Kind::Object) throw ScriptError(where + "not an object");
    ScriptStep step;
    step.deviceReply = true;
    const JsonValue* reply = object.Find("reply");
    const JsonValue* raw = object.Find("raw");
    const JsonValue* action = object.Find("action");
    const JsonValue* then = object.Find("then");
    for (const auto& [name, value] : object.members) {
        if (name != "reply" && name != "raw" && name != "action" && name != "then" &&
            name != "delay_ms")
            throw ScriptError(where + "unknown member \"" + name + "\"");
    }
    if (reply && raw) throw ScriptError(where + "\"reply\" and \"raw\" exclude each other");
    if (action && (reply || raw || then))
        throw ScriptError(where + "\"action\" goes with \"delay_ms\" only");
    if (const JsonValue* delay = object.Find("delay_ms")) step.step.delayMs = Delay(*delay, where);
    if (reply) step.step.wire = Text(*reply, "reply", where) + "\r\n";
    if (raw) step.step.wire = HexBytes(Text(*raw, "raw", where), where);
    if (action) step.step.then = Action(Text(*action, "action", where), where);
    step.deviceReply = !reply && !raw && !action;
    steps.push_back(step);
    if (then) AddSteps(*then, where + "in \"then\": ", steps);
}

}  // namespace

Script ParseScript(std::string_view json) {
    JsonValue document;
    try {
        document = ParseJson(json);
    } catch (const JsonError& e) {
        std::string where = "line " + std::to_string(e.line) + ", column " +
                            std::to_string(e.column);
        if (e.entry > 0) where += ", entry " + std::to_string(e.entry);
        throw ScriptError(where + ": " + e.what());
    }
    if (document.kind != JsonValue::Kind::Array)
        throw ScriptError("not a JSON array of entries");
    Script script;
    for (std::size_t n = 0; n < document.items.size(); ++n) {
        ScriptEntry& entry = script.emplace_back();
        AddSteps(document.items[n], "entry " + std::to_string(n + 1) + ": ", entry);
    }
    return script;
}

Answer PlanScripted(const ScriptEntry& entry, const std::string& reply) {
    Answer answer;
    for (const ScriptStep& step : entry) {
        answer.push_back(step.step);
        if (step.deviceReply) answer.back().wire = reply + "\r\n";
    }
    return answer;
}

Answer PlanAnswer(const Behaviour& behaviour, const Script& script, const std::string& reply,
                  std::uint64_t requestNumber) {
    if (requestNumber >= 1 && requestNumber <= script.size())
        return PlanScripted(script[requestNumber - 1], reply);
    return PlanAnswer(behaviour, reply, requestNumber);
}

}  // namespace devicesim
