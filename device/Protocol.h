// The device's protocol, the facts of it that the link, the command-line
// tool and the simulator share (docs/protocol.md tells it in full): TCP on
// port 55000, the tool speaks first. A request is the command text in 7-bit
// ASCII and CR LF; the two commands end in the two letters "LF", which are
// text, not the line end. The device answers each request with one line
// ended by LF, in order, with no mark of the request it answers. A reply line
// holds at most kMaxLineLength bytes before its LF and must be whole within
// kReplyDeadline of its reading's start. A reply that was not is owed until
// kOwedFor after that start; a reply owed longer counts as lost.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace device {

inline constexpr std::uint16_t kDevicePort = 55000;

inline constexpr std::chrono::milliseconds kReplyDeadline{100};
inline constexpr std::chrono::milliseconds kOwedFor{1000};

inline constexpr std::size_t kMaxLineLength = 16384;
inline constexpr char kReplyEnd = '\n';
inline constexpr std::string_view kRequestEnd = "\r\n";

// The command texts as the tool holds them (UTF-16) and as they go out
// before their line end (7-bit ASCII, one byte a character).
inline constexpr std::u16string_view kMeasureCommand = u"SDO? 0x44f0,4LF";
inline constexpr std::u16string_view kZeroingCommand = u"SDO 0x4410,4,0LF";
inline constexpr std::string_view kMeasureRequest = "SDO? 0x44f0,4LF";
inline constexpr std::string_view kZeroingRequest = "SDO 0x4410,4,0LF";

// The only reply to the zeroing command that is success.
inline constexpr std::u16string_view kZeroed = u"0";

}  // namespace device

namespace device::detail {
constexpr bool SameText(std::u16string_view wide, std::string_view narrow) {
    if (wide.size() != narrow.size()) return false;
    for (std::size_t i = 0; i < wide.size(); ++i)
        if (wide[i] != static_cast<char16_t>(narrow[i])) return false;
    return true;
}
static_assert(SameText(kMeasureCommand, kMeasureRequest));
static_assert(SameText(kZeroingCommand, kZeroingRequest));
}  // namespace device::detail
