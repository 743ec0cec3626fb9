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
    std::size_t length = at;
    if (terminator == '\n' && length > 0 && buffer_[length - 1] == '\r') --length;
    std::string line = buffer_.substr(0, length);
    buffer_.erase(0, at + 1);
    searched_ = 0;
    return line;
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

std::string FrameRequest(std::u16string_view command) {
    std::string line = EncodeAscii7(command);
    line += kRequestEnd;
    return line;
}

}  // namespace device
