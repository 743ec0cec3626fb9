// The line reader: the input buffer of a connection. It does no I/O: bytes
// go in as they arrive, whole lines come out, and it can be driven byte by
// byte. Also the wire encoding of the device's text: 7-bit ASCII.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "OwedReplies.h"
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
    void SkipNextLine() { owed_.Owe(); }
    // The owed lines will not come any more; only when nothing of one is
    // buffered.
    void ForgetLinesToSkip();
    // True when the last TakeLine raised for the line at the head of the
    // buffer (not an owed one): that line is a reply, too long.
    bool HeadLineTooLong() const { return headTooLong_; }
    OwedReplies& Owed() { return owed_; }
    const OwedReplies& Owed() const { return owed_; }
    std::size_t Size() const { return buffer_.size(); }
    std::string_view Bytes() const { return buffer_; }

private:
    bool SkipDroppedLineTail(char terminator);
    [[noreturn]] void RaiseHeadTooLong();

    std::string buffer_;
    std::size_t searched_ = 0;  // bytes known to hold no terminator
    bool headTooLong_ = false;
    OwedReplies owed_{kMaxLineLength};  // lines to drop, up to their terminators, before the next
};

std::string EncodeAscii7(std::u16string_view text);
String DecodeAscii7(std::string_view bytes);
