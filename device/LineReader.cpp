// The input buffer and its framing. A line is the bytes before the
// terminator; with LF as the terminator one CR directly before it is dropped
// too. A line may hold at most kMaxLineLength bytes before the terminator (a
// dropped CR counted among them). Once more than that is buffered with no
// terminator, no line can ever be accepted, so the reader says so at once
// rather than letting the buffer grow.
#include "LineReader.h"

#include <algorithm>

#include "IdException.h"

namespace device {

void LineReader::Append(std::string_view bytes) { buffer_.append(bytes); }

// Bytes searched once are not searched again; the buffer stays as it was
// when the line is too long.
std::optional<std::string> LineReader::TakeLine(char terminator) {
    const std::size_t at = buffer_.find(terminator, searched_);
    if (at == std::string::npos) {
        searched_ = buffer_.size();
        if (buffer_.size() > kMaxLineLength) RaiseMaxLineLengthExceeded();
        return std::nullopt;
    }
    searched_ = at;
    if (at > kMaxLineLength) RaiseMaxLineLengthExceeded();
    std::string line = LineBefore(buffer_, at, terminator);
    buffer_.erase(0, at + 1);
    searched_ = 0;
    return line;
}

// The rules are TakeLine's: a line too long raises with every byte kept.
std::optional<std::string> LineReader::AppendAndTakeLine(std::string_view bytes, char terminator) {
    if (!buffer_.empty()) {
        Append(bytes);
        return TakeLine(terminator);
    }
    const std::size_t at = bytes.find(terminator);
    if (at == std::string_view::npos || at > kMaxLineLength) {
        Append(bytes);
        return TakeLine(terminator);
    }
    buffer_.assign(bytes.substr(at + 1));
    searched_ = 0;
    return LineBefore(bytes, at, terminator);
}

std::string LineReader::LineBefore(std::string_view text, std::size_t at, char terminator) {
    std::size_t length = at;
    if (terminator == '\n' && length > 0 && text[length - 1] == '\r') --length;
    return std::string(text.substr(0, length));
}

bool LineReader::DropLine(char terminator) {
    const std::size_t at = buffer_.find(terminator);
    const bool ended = at != std::string::npos;
    buffer_.erase(0, ended ? at + 1 : buffer_.size());
    searched_ = 0;
    return ended;
}

LineReader::Dropped LineReader::DropAll(char terminator) {
    const Dropped dropped{
        static_cast<std::size_t>(std::count(buffer_.begin(), buffer_.end(), terminator)),
        !buffer_.empty() && buffer_.back() != terminator};
    Clear();
    return dropped;
}

void LineReader::Clear() {
    buffer_.clear();
    searched_ = 0;
}

namespace {

char Ascii7Byte(char16_t unit) { return unit <= 0x7F ? static_cast<char>(unit) : '?'; }

// The text of bytes, decoded as the string is made (one pass, no filling
// first): an iterator over the bytes that gives their code units.
class Ascii7Units {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = char16_t;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = char16_t;

    explicit Ascii7Units(const char* at) : at_(at) {}
    char16_t operator*() const {
        const auto b = static_cast<unsigned char>(*at_);
        return b <= 0x7F ? static_cast<char16_t>(b) : u'\uFFFD';
    }
    Ascii7Units& operator++() {
        ++at_;
        return *this;
    }
    Ascii7Units operator++(int) { return Ascii7Units(at_++); }
    difference_type operator-(const Ascii7Units& other) const { return at_ - other.at_; }
    bool operator==(const Ascii7Units& other) const { return at_ == other.at_; }

private:
    const char* at_;
};

}  // namespace

// Each writes into text of the final size: one allocation, one pass.
std::string EncodeAscii7(std::u16string_view text) {
    std::string bytes(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = Ascii7Byte(text[i]);
    return bytes;
}

String DecodeAscii7(std::string_view bytes) {
    return String(Ascii7Units(bytes.data()), Ascii7Units(bytes.data() + bytes.size()));
}

// A byte decodes to a code unit at or below U+0020 exactly when it is at or
// below 0x20 itself, so the trim may look at the bytes.
String DecodeAscii7Trimmed(std::string_view bytes) {
    std::size_t first = 0;
    std::size_t last = bytes.size();
    while (first < last && TrimsAway(static_cast<unsigned char>(bytes[first]))) ++first;
    while (last > first && TrimsAway(static_cast<unsigned char>(bytes[last - 1]))) --last;
    return DecodeAscii7(bytes.substr(first, last - first));
}

std::string FrameRequest(std::u16string_view command) {
    std::string line;
    FrameRequest(command, line);
    return line;
}

void FrameRequest(std::u16string_view command, std::string& line) {
    line.resize(command.size() + kRequestEnd.size());
    for (std::size_t i = 0; i < command.size(); ++i) line[i] = Ascii7Byte(command[i]);
    kRequestEnd.copy(line.data() + command.size(), kRequestEnd.size());
}

}  // namespace device
