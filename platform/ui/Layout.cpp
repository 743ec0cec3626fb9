// The layout reader: a line-by-line parser with a stack of open objects.
#include "Layout.h"

#include <cctype>
#include <limits>

namespace {

// Does not return, so Value can end in a call to it without a return statement.
[[noreturn]] void RaiseLayoutError(int line, const char16_t* what) {
    throw Exception(u"Layout error in line " + Utf8ToString(std::to_string(line)) + u": " +
                    what);
}

// Parse splits at the line feed alone, so the carriage return of a CR LF line end is left in the
// line and counts as a blank here.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
// The casts are needed because the character functions are undefined for negative values, which
// bytes above 0x7F have where char is signed.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

// A cursor over one line's text.
class LineScanner {
public:
    LineScanner(std::string_view text, int line) : text_(text), line_(line) {}

    void SkipBlanks() {
        while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    }
    bool AtEnd() {
        SkipBlanks();
        return pos_ >= text_.size();
    }
    // Blanks are skipped even when the character does not match; the character itself is consumed
    // only on a match.
    bool Accept(char c) {
        SkipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    char Peek() {
        SkipBlanks();
        // The zero at the end of the line fits none of the cases in Value, so a missing value is
        // reported there.
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }
    // An identifier, with dots between its parts when dotted is set.
    String Identifier(bool dotted) {
        // Blanks are skipped before the name but not inside it. "Font.Height" is one dotted name,
        // while "Font." fails because each dot must be followed directly by another part.
        SkipBlanks();
        const std::size_t start = pos_;
        for (;;) {
            if (pos_ >= text_.size() || !IsIdentStart(text_[pos_]))
                RaiseLayoutError(line_, u"name expected");
            while (pos_ < text_.size() && IsIdentChar(text_[pos_])) ++pos_;
            if (!dotted || pos_ >= text_.size() || text_[pos_] != '.') break;
            ++pos_;
        }
        return Utf8ToString(text_.substr(start, pos_ - start));
    }
    TPropertyValue Value() {
        // The first character alone decides the kind of value; a bare word becomes an identifier.
        const char c = Peek();
        if (c == '"') return TextValue();
        if (c == '[') return SetValue();
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) return IntegerValue();
        if (IsIdentStart(c)) return Named(TPropertyValue::Kind::Identifier, Identifier(false));
        RaiseLayoutError(line_, u"value expected");
    }

private:
    static TPropertyValue Named(TPropertyValue::Kind kind, String text) {
        TPropertyValue value;
        value.kind = kind;
        value.text = std::move(text);
        return value;
    }
    TPropertyValue IntegerValue() {
        const bool negative = Accept('-');
        if (pos_ >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[pos_])))
            RaiseLayoutError(line_, u"digit expected");
        std::uint64_t magnitude = 0;
        // The bool adds 0 or 1: the limit is 9223372036854775807, or 9223372036854775808 after a
        // minus sign, the magnitude of the lowest 64-bit value.
        const std::uint64_t limit =
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + negative;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            magnitude = magnitude * 10 + static_cast<unsigned>(text_[pos_++] - '0');
            if (magnitude > limit) RaiseLayoutError(line_, u"number out of range");
        }
        // Makes "12px" an error instead of the number 12 with text left over.
        if (pos_ < text_.size() && IsIdentChar(text_[pos_]))
            RaiseLayoutError(line_, u"invalid number");
        TPropertyValue value;
        // The subtraction is done unsigned, since the magnitude of the lowest value has no
        // positive signed counterpart to negate.
        value.integer = negative ? static_cast<std::int64_t>(0 - magnitude)
                                 : static_cast<std::int64_t>(magnitude);
        return value;
    }
    // "..." with \" and \\ as the only escapes.
    TPropertyValue TextValue() {
        ++pos_;
        // The bytes are collected first and converted together, so a character of several UTF-8
        // bytes stays whole. A string cannot run over a line end, because the scanner holds a
        // single line.
        std::string bytes;
        for (;;) {
            if (pos_ >= text_.size()) RaiseLayoutError(line_, u"unterminated string");
            char c = text_[pos_++];
            if (c == '"') break;
            if (c == '\\') {
                if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\\'))
                    RaiseLayoutError(line_, u"invalid escape in string");
                c = text_[pos_++];
            }
            bytes.push_back(c);
        }
        return Named(TPropertyValue::Kind::Text, Utf8ToString(bytes));
    }
    TPropertyValue SetValue() {
        Accept('[');
        TPropertyValue value;
        value.kind = TPropertyValue::Kind::Set;
        if (Accept(']')) return value;
        // A name must follow each comma, so "[a,]" is an error; the empty set has been dealt with
        // above.
        do {
            value.items.push_back(Identifier(false));
        } while (Accept(','));
        if (!Accept(']')) RaiseLayoutError(line_, u"\"]\" expected");
        return value;
    }

    std::string_view text_;
    int line_;
    std::size_t pos_ = 0;
};

class LayoutParser {
public:
    TLayoutObject Parse(std::string_view utf8) {
        int line = 0;
        std::size_t start = 0;
        // The comparison includes the size, so an empty text still counts as one line. For "a\nb"
        // the starts are 0 and 2; then end is 3, start becomes 4 and the loop stops.
        while (start <= utf8.size()) {
            std::size_t end = utf8.find('\n', start);
            if (end == std::string_view::npos) end = utf8.size();
            ParseLine(utf8.substr(start, end - start), ++line);
            start = end + 1;
        }
        // Names the innermost open object, by the line where it began.
        if (!open_.empty()) RaiseLayoutError(open_.back().line, u"object not closed by \"end\"");
        if (!done_) RaiseLayoutError(line, u"no object");
        // The result is moved out, so a parser serves for one text.
        return std::move(root_);
    }

private:
    void ParseLine(std::string_view text, int line) {
        LineScanner scan(text, line);
        // A comment has to fill its own line; "#" after a value is reported as unexpected text.
        if (scan.AtEnd() || scan.Peek() == '#') return;
        const String first = scan.Identifier(true);
        // The equals sign is tested before the word "end", so "end = 1" would be a property of
        // that name.
        if (scan.Accept('=')) {
            TPropertyValue value = scan.Value();
            ExpectEnd(scan, line);
            if (open_.empty()) RaiseLayoutError(line, u"property outside an object");
            // Belongs to the innermost open object. Repeated names are all kept, in the order of
            // the text.
            open_.back().properties.emplace_back(first, std::move(value));
        } else if (first == u"end") {
            ExpectEnd(scan, line);
            Close(line);
        } else {
            // A class name has no dots, so a dotted name without "=" is taken for a property that
            // lacks it.
            if (first.find(u'.') != String::npos) RaiseLayoutError(line, u"\"=\" expected");
            TLayoutObject object;
            object.className = first;
            object.name = scan.Identifier(false);
            object.line = line;
            ExpectEnd(scan, line);
            if (open_.empty() && done_) RaiseLayoutError(line, u"second root object");
            open_.push_back(std::move(object));
        }
    }
    static void ExpectEnd(LineScanner& scan, int line) {
        if (!scan.AtEnd()) RaiseLayoutError(line, u"unexpected text at end of line");
    }
    void Close(int line) {
        if (open_.empty()) RaiseLayoutError(line, u"\"end\" without an object");
        // An object is complete only at its "end", so it is moved to its parent here and not when
        // opened. It must be popped first, because then back() is the parent. Siblings keep the
        // order of the text.
        TLayoutObject object = std::move(open_.back());
        open_.pop_back();
        if (open_.empty()) {
            root_ = std::move(object);
            done_ = true;
        } else {
            open_.back().children.push_back(std::move(object));
        }
    }

    std::vector<TLayoutObject> open_;
    TLayoutObject root_;
    bool done_ = false;
};

}  // namespace

TLayoutObject ParseLayout(std::string_view utf8) {
    // Skips a UTF-8 byte order mark; its first byte cannot start a name and would make the first
    // line fail.
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
    return LayoutParser().Parse(utf8);
}
