/*
 * Turns a JSON text into a tree of JsonValue in one pass, or throws a JsonError that says where
 * the text went wrong. ParseJson makes a Parser for the one call; Document reads the outermost
 * value, and Value picks the reader by the first byte and is called again by Array and Object for
 * what they hold. They all share the position at_, which each leaves just past what it has read.
 * Fail turns that position into a line and column and adds the number of the outermost array's
 * entry being read.
 */
#include "DeviceSimJson.h"

#include <cstdlib>

namespace devicesim {

// Compares one by one, which suits small objects. The pointer leads into members and holds good
// only while that is unchanged; a value that is no object has no members from this parser and
// gives nullptr.
const JsonValue* JsonValue::Find(std::string_view name) const {
    for (const auto& [key, value] : members) {
        if (key == name) return &value;
    }
    return nullptr;
}

namespace {

JsonValue Make(JsonValue::Kind kind, bool boolean = false) {
    JsonValue value;
    value.kind = kind;
    value.boolean = boolean;
    return value;
}

// A recursive descent over the text; at_ is the next byte to read.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    JsonValue Document() {
        JsonValue value = Value(0);
        SkipBlanks();
        if (at_ < text_.size()) Fail("more after the end of the value");
        return value;
    }

private:
    [[noreturn]] void Fail(const std::string& problem) const {
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < at_ && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        throw JsonError(problem, line, column, entry_);
    }

    bool AtEnd() const { return at_ >= text_.size(); }
    // The end reads as a NUL byte, which matches nothing the grammar allows, so most callers need
    // no bounds check of their own.
    char Peek() const { return AtEnd() ? '\0' : text_[at_]; }

    void SkipBlanks() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r'))
            ++at_;
    }

    void Expect(char c, const char* what) {
        SkipBlanks();
        if (Peek() != c) Fail(std::string("expected ") + what);
        ++at_;
    }

    // The outermost value has depth 0 and each array or object adds one: in [[1]] the 1 is at
    // depth 2. The limit keeps a deeply nested text from using up the stack, as each level is a
    // further call.
    JsonValue Value(int depth) {
        if (depth >= kMaxJsonDepth) Fail("nested too deeply");
        SkipBlanks();
        if (AtEnd()) Fail("expected a value, found the end");
        switch (Peek()) {
        case '{': return Object(depth + 1);
        case '[': return Array(depth + 1);
        case '"': {
            JsonValue value = Make(JsonValue::Kind::String);
            value.text = String();
            return value;
        }
        case 't': return Word("true", Make(JsonValue::Kind::Bool, true));
        case 'f': return Word("false", Make(JsonValue::Kind::Bool, false));
        case 'n': return Word("null", Make(JsonValue::Kind::Null));
        default: return Number();
        }
    }

    // Looks no further than the word: "truex" is taken as true, and the caller then fails at the
    // x.
    JsonValue Word(std::string_view word, JsonValue value) {
        if (text_.substr(at_, word.size()) != word) Fail("expected a value");
        at_ += word.size();
        return value;
    }

    // The entries of an array or an object, from its opening bracket past
    // its closing one: none, or each read by readEntry and followed by a
    // comma or the closing bracket.
    template <class ReadEntry>
    void Entries(char close, const char* noSeparator, ReadEntry readEntry) {
        ++at_;
        SkipBlanks();
        if (Peek() == close) {
            ++at_;
            return;
        }
        for (;;) {
            // After a comma an entry must follow, so "[1,]" fails here: the entry's reader finds
            // the bracket where a value should start.
            readEntry();
            SkipBlanks();
            if (Peek() == close) break;
            if (Peek() != ',') Fail(noSeparator);
            ++at_;
        }
        ++at_;
    }

    JsonValue Array(int depth) {
        JsonValue value = Make(JsonValue::Kind::Array);
        Entries(']', "expected , or ] after an array's entry", [&] {
            // Set before the entry is read, so that a failure anywhere inside it carries its
            // number, counted from 1. Depth 1 is the outermost array alone; arrays further in
            // leave the number as it is.
            if (depth == 1) entry_ = value.items.size() + 1;
            value.items.push_back(Value(depth));
        });
        // Past the closing bracket no entry is to blame, for instance for text after the end of
        // the value.
        if (depth == 1) entry_ = 0;
        return value;
    }

    JsonValue Object(int depth) {
        JsonValue value = Make(JsonValue::Kind::Object);
        Entries('}', "expected , or } after an object's member", [&] {
            SkipBlanks();
            if (Peek() != '"') Fail("expected a member's name in double quotes");
            const std::size_t nameAt = at_;
            std::string name = String();
            if (value.Find(name)) {
                at_ = nameAt;
                Fail("member \"" + name + "\" given twice");
            }
            Expect(':', ": after a member's name");
            value.members.push_back(JsonMember{std::move(name), Value(depth)});
        });
        return value;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    JsonValue Number() {
        const std::size_t start = at_;
        auto digits = [this] {
            const std::size_t first = at_;
            while (Peek() >= '0' && Peek() <= '9') ++at_;
            return at_ - first;
        };
        if (Peek() == '-') ++at_;
        // After a leading 0 no further digit is taken: "012" gives 0, and the caller then fails at
        // the 1.
        if (Peek() == '0') {
            ++at_;
        } else if (digits() == 0) {
            at_ = start;
            Fail("expected a value");
        }
        if (Peek() == '.') {
            ++at_;
            if (digits() == 0) Fail("expected a digit after the decimal point");
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++at_;
            if (Peek() == '+' || Peek() == '-') ++at_;
            if (digits() == 0) Fail("expected a digit in the exponent");
        }
        JsonValue value = Make(JsonValue::Kind::Number);
        // The copy gives strtod the terminating NUL that a view lacks. A number beyond the range
        // of double is not refused: 1e999 becomes infinity.
        value.number = std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr);
        return value;
    }

    // at_ moves on only after a good digit, so a failure points at the wrong character itself.
    unsigned Hex4() {
        unsigned code = 0;
        for (int i = 0; i < 4; ++i, ++at_) {
            const char c = Peek();
            code <<= 4;
            if (c >= '0' && c <= '9') code |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') code |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') code |= static_cast<unsigned>(c - 'A' + 10);
            else Fail("expected four hex digits after \\u");
        }
        return code;
    }

    // \uXXXX, with a surrogate pair taken as one code point; at_ is past the u.
    unsigned CodePoint() {
        const unsigned high = Hex4();
        if (high >= 0xDC00 && high <= 0xDFFF) Fail("a low surrogate without a high one");
        if (high < 0xD800 || high > 0xDBFF) return high;
        if (text_.substr(at_, 2) != "\\u") Fail("a high surrogate without a low one");
        at_ += 2;
        const unsigned low = Hex4();
        if (low < 0xDC00 || low > 0xDFFF) Fail("a high surrogate without a low one");
        // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
    }

    // Expects what CodePoint returns: at most 0x10FFFF and no lone surrogate. For example 0xE9
    // becomes the bytes C3 A9.
    static void AppendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // A string in double quotes; at_ is at the opening quote.
    std::string String() {
        std::string out;
        ++at_;
        for (;;) {
            if (AtEnd()) Fail("a string without its closing quote");
            const char c = text_[at_];
            if (c == '"') break;
            // Without the cast, bytes above 0x7F would be negative where char is signed and be
            // refused; as it is, they are copied unchanged and not checked as UTF-8.
            if (static_cast<unsigned char>(c) < 0x20) Fail("a control character in a string");
            ++at_;
            if (c != '\\') {
                out += c;
                continue;
            }
            const char escaped = Peek();
            ++at_;
            switch (escaped) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': AppendUtf8(out, CodePoint()); break;
            // Steps back so that the failure points at the character after the backslash. This
            // also covers a backslash at the very end, where at_ had gone past the text.
            default: --at_; Fail("an unknown escape in a string");
            }
        }
        ++at_;
        return out;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t entry_ = 0;
};

}  // namespace

JsonValue ParseJson(std::string_view text) { return Parser(text).Document(); }

}  // namespace devicesim
