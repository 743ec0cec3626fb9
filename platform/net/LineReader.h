// The line reader: the input buffer of a connection and its framing. It does
// no I/O and keeps no account of replies: bytes go in as they arrive, whole
// lines come out, and it can be driven byte by byte. Also the wire encoding
// of the device's text: 7-bit ASCII.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "SysUtils.h"

class LineReader {
public:
    static constexpr std::size_t kMaxLineLength = 16384;

    // What a drop of the whole buffer took: the lines it held whole, and
    // whether it cut one that is still arriving.
    struct Dropped {
        std::size_t wholeLines = 0;
        bool cut = false;
    };

    void Append(std::string_view bytes);
    // The head line, once whole; raises when it is longer than a line may be.
    std::optional<std::string> TakeLine(char terminator);
    // Drops the head line up to and including its terminator; false when
    // the terminator has not come, and then everything buffered went.
    bool DropLine(char terminator);
    Dropped DropAll(char terminator);
    void Clear();
    std::size_t Size() const { return buffer_.size(); }
    std::string_view Bytes() const { return buffer_; }

private:
    std::string buffer_;
    std::size_t searched_ = 0;  // bytes known to hold no terminator
};

std::string EncodeAscii7(std::u16string_view text);
String DecodeAscii7(std::string_view bytes);
