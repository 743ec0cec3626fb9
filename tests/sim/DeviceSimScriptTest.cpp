// The simulator's JSON reader and scripts, without I/O: what a script says
// each request gets, and how a wrong one is reported.
#include "DeviceSimJson.h"
#include "DeviceSimScript.h"

#include <gtest/gtest.h>

#include <string>

using namespace devicesim;

namespace {

// A value written back in one canonical form, for comparing.
std::string Dump(const JsonValue& value) {
    switch (value.kind) {
    case JsonValue::Kind::Null: return "null";
    case JsonValue::Kind::Bool: return value.boolean ? "true" : "false";
    case JsonValue::Kind::Number: {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value.number);
        return text;
    }
    case JsonValue::Kind::String: return "<" + value.text + ">";
    case JsonValue::Kind::Array: {
        std::string out = "[";
        for (const JsonValue& item : value.items) out += (out.size() > 1 ? "," : "") + Dump(item);
        return out + "]";
    }
    case JsonValue::Kind::Object: {
        std::string out = "{";
        for (const auto& [name, item] : value.members)
            out += (out.size() > 1 ? "," : "") + name + ":" + Dump(item);
        return out + "}";
    }
    }
    return "?";
}

}  // namespace

TEST(DeviceSimJson, ReadsEveryKindOfValue) {
    struct Case {
        const char* json;
        const char* dump;
    } cases[] = {
        {"[]", "[]"},
        {" \t\r\n{}\n", "{}"},
        {"[1, -0.5e2, 0, 2E+3, 1.25e-1]", "[1,-50,0,2000,0.125]"},
        {"[true,false,null]", "[true,false,null]"},
        {R"(["a\"\\\/b"])", "[<a\"\\/b>]"},
        {R"(["\b\f\n\r\t"])", "[<\b\f\n\r\t>]"},
        {R"(["\u0041\u00e4\u20ac\ud83d\ude00"])", "[<A\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80>]"},
        {"[\"\xC3\xA4\"]", "[<\xC3\xA4>]"},  // UTF-8 as it stands
        {R"({"b": [{"c": {}}], "a": 1})", "{b:[{c:{}}],a:1}"},  // members in the order written
        {"\"alone\"", "<alone>"},
    };
    for (const Case& c : cases) {
        try {
            EXPECT_EQ(Dump(ParseJson(c.json)), c.dump) << c.json;
        } catch (const JsonError& e) {
            ADD_FAILURE() << c.json << ": " << e.what();
        }
    }
}

TEST(DeviceSimJson, SaysWhatIsWrongAndWhere) {
    struct Case {
        std::string json;
        const char* problem;
        std::size_t line, column, entry;
    } cases[] = {
        {"", "expected a value, found the end", 1, 1, 0},
        {"[1,]", "expected a value", 1, 4, 2},
        {"[1 2]", "expected , or ] after an array's entry", 1, 4, 1},
        {"[{},\n {\"a\" 1}]", "expected : after a member's name", 2, 7, 2},
        {"[{}, {}, {\"a\": 1, \"a\": 2}]", "member \"a\" given twice", 1, 19, 3},
        {"{a: 1}", "expected a member's name in double quotes", 1, 2, 0},
        {"[\"abc", "a string without its closing quote", 1, 6, 1},
        {"[\"a\tb\"]", "a control character in a string", 1, 4, 1},
        {R"(["\x"])", "an unknown escape in a string", 1, 4, 1},
        {R"(["\u12"])", "expected four hex digits after \\u", 1, 7, 1},
        {R"(["\ud83d"])", "a high surrogate without a low one", 1, 9, 1},
        {R"(["\ude00"])", "a low surrogate without a high one", 1, 9, 1},
        {"[01]", "expected , or ] after an array's entry", 1, 3, 1},
        {"[-]", "expected a value", 1, 2, 1},
        {"[1.]", "expected a digit after the decimal point", 1, 4, 1},
        {"[1e]", "expected a digit in the exponent", 1, 4, 1},
        {"[tru]", "expected a value", 1, 2, 1},
        {"[] []", "more after the end of the value", 1, 4, 0},
        {std::string(kMaxJsonDepth + 1, '['), "nested too deeply", 1, kMaxJsonDepth + 1, 1},
    };
    for (const Case& c : cases) {
        try {
            ParseJson(c.json);
            ADD_FAILURE() << c.json << ": taken";
        } catch (const JsonError& e) {
            EXPECT_STREQ(e.what(), c.problem) << c.json;
            EXPECT_EQ(e.line, c.line) << c.json;
            EXPECT_EQ(e.column, c.column) << c.json;
            EXPECT_EQ(e.entry, c.entry) << c.json;
        }
    }
}

TEST(DeviceSimScript, EachEntryAnswersItsRequest) {
    using Then = Step::Then;
    struct Case {
        const char* entry;
        Answer answer;  // with the device's own reply "12.3456"
    } cases[] = {
        {R"({"reply": "R1"})", {{0, "R1\r\n"}}},
        {R"({"reply": ""})", {{0, "\r\n"}}},
        {R"({"raw": "30 0d 0A"})", {{0, "0\r\n"}}},
        {R"({"raw": "300d"})", {{0, "0\r"}}},
        {R"({"raw": ""})", {{0, ""}}},
        {R"({})", {{0, "12.3456\r\n"}}},
        {R"({"delay_ms": 150})", {{150, "12.3456\r\n"}}},
        {R"({"action": "silent"})", {{0, ""}}},
        {R"({"action": "close", "delay_ms": 20})", {{20, "", Then::CloseInOrder}}},
        {R"({"action": "reset"})", {{0, "", Then::Reset}}},
        {R"({"reply": "R1", "then": {"delay_ms": 50, "reply": "X1"}})",
         {{0, "R1\r\n"}, {50, "X1\r\n"}}},
        {R"({"delay_ms": 1500, "then": {"delay_ms": 10, "then": {"action": "close"}}})",
         {{1500, "12.3456\r\n"}, {10, "12.3456\r\n"}, {0, "", Then::CloseInOrder}}},
    };
    for (const Case& c : cases) {
        try {
            const Script script = ParseScript(std::string("[") + c.entry + "]");
            ASSERT_EQ(script.size(), 1u) << c.entry;
            EXPECT_EQ(PlanScripted(script.front(), "12.3456"), c.answer) << c.entry;
        } catch (const ScriptError& e) {
            ADD_FAILURE() << c.entry << ": " << e.what();
        }
    }
}

TEST(DeviceSimScript, RequestsPastTheEndGetTheMode) {
    const Script script = ParseScript(R"([{"action": "silent"}, {"reply": "R2"}])");
    const Behaviour twoLines = *ParseMode("two-lines");
    EXPECT_EQ(PlanAnswer(twoLines, script, "0", 1), (Answer{{0, ""}}));
    EXPECT_EQ(PlanAnswer(twoLines, script, "0", 2), (Answer{{0, "R2\r\n"}}));
    EXPECT_EQ(PlanAnswer(twoLines, script, "0", 3), (Answer{{0, "0\r\nE2\r\n"}}));
    EXPECT_EQ(PlanAnswer(twoLines, Script{}, "0", 1), (Answer{{0, "0\r\nE2\r\n"}}));
}

TEST(DeviceSimScript, AWrongScriptNamesItsEntry) {
    const char* const delay = "entry 1: \"delay_ms\" must be a whole number from 0 to 600000";
    const char* const hex = "entry 1: \"raw\" must be hex pairs such as \"30 0d 0a\"";
    struct Case {
        const char* json;
        const char* problem;
    } cases[] = {
        {"", "line 1, column 1: expected a value, found the end"},
        {R"({"reply": "R1"})", "not a JSON array of entries"},
        {"[{}, {\"reply\": \"R2\",}]",
         "line 1, column 21, entry 2: expected a member's name in double quotes"},
        {R"([{}, "R2"])", "entry 2: not an object"},
        {R"([{"replay": "R1"}])", "entry 1: unknown member \"replay\""},
        {R"([{"reply": 1}])", "entry 1: \"reply\" must be a string"},
        {R"([{"reply": "R1", "raw": "30"}])", "entry 1: \"reply\" and \"raw\" exclude each other"},
        {R"([{"raw": "3"}])", hex},
        {R"([{"raw": "3 0"}])", hex},
        {R"([{"raw": "0x30"}])", hex},
        {R"([{"delay_ms": -1}])", delay},
        {R"([{"delay_ms": 1.5}])", delay},
        {R"([{"delay_ms": 600001}])", delay},
        {R"([{"delay_ms": "150"}])", delay},
        {R"([{"action": "hang"}])",
         "entry 1: \"action\" must be \"silent\", \"close\" or \"reset\""},
        {R"([{"action": "close", "reply": "R1"}])",
         "entry 1: \"action\" goes with \"delay_ms\" only"},
        {R"([{"action": "silent", "then": {}}])",
         "entry 1: \"action\" goes with \"delay_ms\" only"},
        {R"([{}, {}, {"then": {"delay": 5}}])", "entry 3: in \"then\": unknown member \"delay\""},
        {R"([{"then": []}])", "entry 1: in \"then\": not an object"},
    };
    for (const Case& c : cases) {
        try {
            ParseScript(c.json);
            ADD_FAILURE() << c.json << ": taken";
        } catch (const ScriptError& e) {
            EXPECT_STREQ(e.what(), c.problem) << c.json;
        }
    }
}
