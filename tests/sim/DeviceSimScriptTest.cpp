// The simulator's scripts, without I/O: what a script says each request
// gets, how entries and the whole list repeat, and how a wrong one is
// reported.
#include "DeviceSimScript.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace devicesim;


// "reply" gets CR and LF added, while "raw" is sent exactly as its hex says, with or without
// blanks and in either case. An entry with neither, and no action, sends the device's own reply.
TEST(DeviceSimScript, EachEntryAnswersItsRequest) {
    using Then = Step::Then;
    struct Case {
        const char* entry;
        // One step for the entry and one for each nested "then". Each step keeps its own delay,
        // not a sum: 1500, then 10, then 0 in the last case.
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
            // The std::string comes first because adding two character pointers would not compile.
            // The brackets make the entry a list of one.
            const Script script = ParseScript(std::string("[") + c.entry + "]");
            // The next line takes the first entry, so a wrong count has to stop the test here.
            ASSERT_EQ(script.Entries().size(), 1u) << c.entry;
            // The second argument is what the device would say; it shows up just in the steps that
            // name no reply, bytes or action of their own.
            EXPECT_EQ(PlanScripted(script.Entries().front(), "12.3456"), c.answer) << c.entry;
        } catch (const ScriptError& e) {
            ADD_FAILURE() << c.entry << ": " << e.what();
        }
    }
}

TEST(DeviceSimScript, RequestsPastTheEndGetTheMode) {
    const Script script = ParseScript(R"([{"action": "silent"}, {"reply": "R2"}])");
    // A mode whose answer can't be mistaken for a scripted one, as it adds an E2 line.
    const Behaviour twoLines = *ParseMode("two-lines");
    EXPECT_EQ(PlanAnswer(twoLines, script, "0", 1), (Answer{{0, ""}}));
    // The script's reply goes out as written, without the mode's E2 line: the mode does not bend
    // scripted answers.
    EXPECT_EQ(PlanAnswer(twoLines, script, "0", 2), (Answer{{0, "R2\r\n"}}));
    EXPECT_EQ(PlanAnswer(twoLines, script, "0", 3), (Answer{{0, "0\r\nE2\r\n"}}));
    // A script with no entries is used up from the start, so the mode answers request 1.
    EXPECT_EQ(PlanAnswer(twoLines, Script{}, "0", 1), (Answer{{0, "0\r\nE2\r\n"}}));
}

TEST(DeviceSimScript, AWrongScriptNamesItsEntry) {
    // These texts hold the entry number because each case that uses them has its mistake in the
    // first entry.
    const char* const delay = "entry 1: \"delay_ms\" must be a whole number from 0 to 600000";
    const char* const hex = "entry 1: \"raw\" must be hex pairs such as \"30 0d 0a\"";
    const char* const list =
        "not a JSON array of entries, nor an object of \"entries\" and \"repeat\"";
    // Has no entry number, unlike the texts above, since the list's own "repeat" is reported
    // without one. The cases for an entry's "repeat" put "entry 1: " before it.
    const std::string repeat = "\"repeat\" must be a whole number from 1 to 1000000000 or \"forever\"";
    struct Case {
        // A std::string, since the nesting case is built at run time from kMaxJsonDepth + 1
        // opening brackets, one more than the limit.
        std::string json;
        // Lines and columns count from 1, and the column is that of the character that can't be
        // accepted. In the second case the brace after the trailing comma is the 21st character,
        // and one whole entry stands before it, hence "column 21, entry 2".
        std::string problem;
    } cases[] = {
        // Syntax: the line, the column and the entry after the last whole one.
        {"", "line 1, column 1: syntax error while parsing value - unexpected end of input; "
             "expected '[', '{', or a literal"},
        {"[{}, {\"reply\": \"R2\",}]",
         "line 1, column 21, entry 2: syntax error while parsing object key - unexpected '}'; "
         "expected string literal"},
        {"[{},\n {\"a\" 1}]",
         "line 2, column 7, entry 2: syntax error while parsing object separator - unexpected "
         "number literal; expected ':'"},
        {"[{}, {}]\n[]", "line 2, column 1: syntax error while parsing value - unexpected '['; "
                        "expected end of input"},
        {"{\"repeat\": 2, \"entries\": [{}, {\"reply\": \"a\tb\"}]}",
         "line 1, column 43, entry 2: syntax error while parsing value - invalid string: control "
         "character U+0009 (HT) must be escaped to \\u0009 or \\t; last read: '\"a<U+0009>'"},
        // What a document does not tell: a member given twice, nesting too deep.
        {R"([{}, {}, {"reply": "R3", "reply": "X3"}])", "entry 3: member \"reply\" given twice"},
        {R"({"entries": [], "entries": []})", "member \"entries\" given twice"},
        {std::string(kMaxJsonDepth + 1, '['), "entry 1: nested too deeply"},
        // The shape of a script and of its entries.
        {R"({"reply": "R1"})", list},
        {R"({"repeat": 2})", list},
        {R"({"entries": {}})", list},
        {R"("R1")", list},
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
        {R"([{"repeat": 0}])", "entry 1: " + repeat},
        {R"([{"repeat": 1.5}])", "entry 1: " + repeat},
        {R"([{"repeat": "always"}])", "entry 1: " + repeat},
        {R"([{"repeat": 1000000001}])", "entry 1: " + repeat},
        {R"({"repeat": -1, "entries": []})", repeat},
        {R"([{"repeat": "forever"}, {}])", "entry 1: only the last entry can repeat \"forever\""},
        {R"([{"then": {"repeat": 2}}])", "entry 1: in \"then\": unknown member \"repeat\""},
    };
    for (const Case& c : cases) {
        try {
            // A wrong script must throw, so reaching the next line is itself the failure. Other
            // exception types are not caught here and would end the test.
            ParseScript(c.json);
            ADD_FAILURE() << c.json << ": taken";
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.what(), c.problem) << c.json;
        }
    }
}

namespace {

// The entry of each request as one character: the first byte of its first
// write, "." when it writes nothing first, "-" when the mode answers.
std::string Replies(const Script& script, std::uint64_t from, std::uint64_t to) {
    std::string out;
    // Both ends are included: from 1 to 4 gives four characters.
    for (std::uint64_t n = from; n <= to; ++n) {
        // The pointer is null for a request past the script's end; the number is that of the
        // request, counted from 1, not an index into the entries.
        const ScriptEntry* entry = script.EntryFor(n);
        // The null check has to come before the look at the first step. Close and reset write
        // nothing first, so they show as "." just as silent does.
        if (!entry) out += '-';
        else if (entry->steps.front().step.wire.empty()) out += '.';
        else out += entry->steps.front().step.wire.front();
    }
    return out;
}

}  // namespace

TEST(DeviceSimScript, EntriesAndTheListRepeat) {
    // Entries repeat inside the list, and the list repeats as a whole: a twice and b once, with
    // the list given twice, makes aabaab. An empty list has no requests to give however often it
    // repeats, so the mode answers at once.
    struct Case {
        const char* json;
        // Lets a case start far into a script. With passes of 5 requests, 4999999996 is 5 *
        // 999999999 + 1, the first of a pass, so the fifth character is the silent one. The last
        // case has 10^18 requests in all: it starts at the last but one, and the third is past the
        // end. That needs 64-bit counts, and a lookup that stepped through the requests one by one
        // would not finish in reasonable time.
        std::uint64_t from;
        // Its length also sets how many requests are asked for. Trailing "-" characters check that
        // the script really ends where it should.
        const char* replies;  // of requests from, from + 1, ...
    } cases[] = {
        {R"([{"reply": "a"}, {"reply": "b"}])", 1, "ab--"},
        {R"([{"reply": "a", "repeat": 3}, {"reply": "b"}])", 1, "aaab--"},
        {R"([{"reply": "a"}, {"reply": "b", "repeat": "forever"}])", 1, "abbbbb"},
        {R"([{"reply": "a"}, {"reply": "b", "repeat": "forever"}])", 1000000000000, "bb"},
        {R"({"entries": [{"reply": "a"}, {"reply": "b"}]})", 1, "ab--"},
        {R"({"repeat": 2, "entries": [{"reply": "a"}, {"reply": "b"}]})", 1, "abab--"},
        {R"({"repeat": 2, "entries": [{"reply": "a", "repeat": 2}, {"reply": "b"}]})", 1,
         "aabaab--"},
        // Every 5th reply dropped, for ever: four as usual, then one silent.
        {R"({"repeat": "forever", "entries": [{"reply": "k", "repeat": 4}, {"action": "silent"}]})",
         1, "kkkk.kkkk.kkkk."},
        {R"({"repeat": "forever", "entries": [{"reply": "k", "repeat": 4}, {"action": "silent"}]})",
         4999999996, "kkkk.kk"},
        // A reset after 100 requests as usual.
        {R"([{"repeat": 100, "reply": "k"}, {"action": "reset"}])", 99, "kk.-"},
        {R"({"repeat": 3, "entries": []})", 1, "--"},
        {R"({"repeat": 1000000000, "entries": [{"reply": "a", "repeat": 1000000000}]})",
         999999999999999999, "aa-"},
    };
    for (const Case& c : cases) {
        try {
            const Script script = ParseScript(c.json);
            // The last request is from + length - 1, as both ends count: "kk.-" from 99 asks for
            // 99 to 102, which are the last two of the 100 usual replies, the reset at 101 and the
            // mode at 102.
            EXPECT_EQ(Replies(script, c.from, c.from + std::strlen(c.replies) - 1), c.replies) << c.json << " from " << c.from;
        } catch (const ScriptError& e) {
            // A script refused here is a failure, as these cases are all well-formed; it is
            // recorded with the parser's message, and the loop goes on.
            ADD_FAILURE() << c.json << ": " << e.what();
        }
    }
}
