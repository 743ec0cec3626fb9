// The framing of the device's replies and the wire encoding of its text. The
// line reader is the input buffer of a connection: it does no I/O and keeps
// no account of replies: bytes go in as they arrive, whole lines come out,
// and it can be driven byte by byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Protocol.h"
#include "SysUtils.h"

namespace device {

class LineReader {
public:
    // What a drop of the whole buffer took: the lines it held whole, and
    // whether it cut one that is still arriving.
    struct Dropped {
        std::size_t wholeLines = 0;
        bool cut = false;
    };

    void Append(std::string_view bytes);
    // The head line, once whole; raises when it is longer than a line may be.
    std::optional<std::string> TakeLine(char terminator);
    // Append, then TakeLine; a line that bytes hold whole after an empty
    // buffer is taken from them directly, and only their rest is kept.
    std::optional<std::string> AppendAndTakeLine(std::string_view bytes, char terminator);
    // Drops the head line up to and including its terminator; false when
    // the terminator has not come, and then everything buffered went.
    bool DropLine(char terminator);
    Dropped DropAll(char terminator);
    void Clear();
    std::size_t Size() const { return buffer_.size(); }
    std::string_view Bytes() const { return buffer_; }

private:
    // The line of the bytes before the terminator at `at` of text.
    static std::string LineBefore(std::string_view text, std::size_t at, char terminator);

    std::string buffer_;
    std::size_t searched_ = 0;  // bytes known to hold no terminator
};

// 7-bit ASCII: a code unit above U+007F goes out as "?", a byte above 0x7F
// comes in as U+FFFD.
std::string EncodeAscii7(std::u16string_view text);
String DecodeAscii7(std::string_view bytes);
// Trim(DecodeAscii7(bytes)), decoding only what the trim keeps.
String DecodeAscii7Trimmed(std::string_view bytes);

// A request line: the command text encoded and its line end.
std::string FrameRequest(std::u16string_view command);
// The same into line, whose room is kept from one request to the next.
void FrameRequest(std::u16string_view command, std::string& line);

}  // namespace device
