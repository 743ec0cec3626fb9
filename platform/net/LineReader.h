// The line reader: the input buffer of a connection. It does no I/O: bytes
// go in as they arrive, whole lines come out, and it can be driven byte by
// byte. Also the wire encoding of the device's text: 7-bit ASCII.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "SysUtils.h"

class LineReader {
public:
    static constexpr std::size_t kMaxLineLength = 16384;

    void Append(std::string_view bytes);
    std::optional<std::string> TakeLine(char terminator);
    void Clear();
    void Discard(char terminator);
    // The next line, whole or in part, belongs to a request given up on: it
    // is dropped as it comes, never returned.
    void SkipNextLine() { ++skipLines_; }
    std::size_t LinesToSkip() const { return skipLines_; }
    void ForgetLinesToSkip();
    std::size_t Size() const { return buffer_.size(); }
    std::string_view Bytes() const { return buffer_; }

private:
    bool SkipDroppedLineTail(char terminator);

    std::string buffer_;
    std::size_t searched_ = 0;  // bytes known to hold no terminator
    std::size_t skipLines_ = 0;  // lines to drop, up to their terminators, before the next
    std::size_t skipped_ = 0;    // bytes of the line being dropped, since the last discard
};

std::string EncodeAscii7(std::u16string_view text);
String DecodeAscii7(std::string_view bytes);
