// The input buffer and its framing. A line is the bytes before the
// terminator; with LF as the terminator one CR directly before it is dropped
// too. A line may hold at most kMaxLineLength bytes before the terminator (a
// dropped CR counted among them). Once more than that is buffered with no
// terminator, no line can ever be accepted, so the reader says so at once
// rather than letting the buffer grow.
#include "LineReader.h"

#include <algorithm>

#include "IdException.h"

void LineReader::Append(std::string_view bytes) { buffer_.append(bytes); }

// Bytes searched once are not searched again; the buffer stays as it was
// when the line is too long.
std::optional<std::string> LineReader::TakeLine(char terminator) {
    headTooLong_ = false;
    if (!SkipDroppedLineTail(terminator)) return std::nullopt;
    const std::size_t at = buffer_.find(terminator, searched_);
    if (at == std::string::npos) {
        searched_ = buffer_.size();
        if (buffer_.size() > kMaxLineLength) RaiseHeadTooLong();
        return std::nullopt;
    }
    searched_ = at;
    if (at > kMaxLineLength) RaiseHeadTooLong();
    std::size_t length = at;
    if (terminator == '\n' && length > 0 && buffer_[length - 1] == '\r') --length;
    std::string line = buffer_.substr(0, length);
    buffer_.erase(0, at + 1);
    searched_ = 0;
    return line;
}

void LineReader::RaiseHeadTooLong() {
    headTooLong_ = true;
    RaiseMaxLineLengthExceeded();
}

void LineReader::Clear() {
    buffer_.clear();
    searched_ = 0;
    headTooLong_ = false;
    owed_.Forget();
}

// Drops what is buffered; each whole line in it counts as one of the lines
// to skip. When the drop cuts a line that is still arriving, the rest of it,
// up to and including its terminator, is dropped as it comes, so its tail
// never makes a line of its own. With nothing buffered, a line still awaited
// stays awaited. Either way the count of a dropped tail starts again.
void LineReader::Discard(char terminator) {
    const auto whole =
        static_cast<std::size_t>(std::count(buffer_.begin(), buffer_.end(), terminator));
    owed_.PaidByDiscard(whole);
    headTooLong_ = false;
    if (buffer_.empty()) return;
    if (buffer_.back() != terminator && owed_.Lines() == 0) owed_.Owe();
    buffer_.clear();
    searched_ = 0;
}

void LineReader::ForgetLinesToSkip() {
    if (buffer_.empty()) owed_.Forget();
}

// False while the lines to skip have not fully arrived; their bytes are
// dropped as they come, so they never take room in the buffer. A skipped
// line longer than a line may be is an over-long line like any other, said
// once, when the byte past the limit comes.
bool LineReader::SkipDroppedLineTail(char terminator) {
    while (owed_.Lines() > 0) {
        const std::size_t at = buffer_.find(terminator);
        const bool ended = at != std::string::npos;
        const bool overLong = ended ? owed_.DropEnd(at) : owed_.DropPart(buffer_.size());
        buffer_.erase(0, ended ? at + 1 : buffer_.size());
        searched_ = 0;
        if (overLong) RaiseMaxLineLengthExceeded();
        if (!ended) return false;
    }
    return true;
}

std::string EncodeAscii7(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (const char16_t unit : text) bytes.push_back(unit <= 0x7F ? static_cast<char>(unit) : '?');
    return bytes;
}

String DecodeAscii7(std::string_view bytes) {
    String text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        text.push_back(b <= 0x7F ? static_cast<char16_t>(b) : u'\uFFFD');
    }
    return text;
}
