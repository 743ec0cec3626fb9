// The tests' short ways onto a connection's handler, in the link's own terms:
// a request line out, a reply line in within a number of milliseconds, and a
// whole exchange that raises its error again as the window does.
#pragma once

#include <chrono>
#include <exception>
#include <string>

#include "DeviceLink.h"
#include "IdTCPClient.h"
#include "LineReader.h"
#include "ReplyReader.h"

inline constexpr int kReplyDeadlineMs = static_cast<int>(device::kReplyDeadline.count());
inline constexpr int kOwedForMs = static_cast<int>(device::kOwedFor.count());

inline void SendLine(TIdIOHandlerStack& link, const String& text) {
    link.WriteLn(device::FrameRequest(text));
}

// The line as decoded, untrimmed; the empty text on the deadline.
inline String ReadLine(TIdIOHandlerStack& link, int ms) {
    device::ReplyInput(link);
    const auto line =
        link.ReadLn(device::kReplyEnd, MonotonicClock::now() + std::chrono::milliseconds(ms));
    return line ? device::DecodeAscii7(*line) : String();
}

// The trimmed reply, or the exchange's error raised again.
inline String Reply(TIdIOHandlerStack& link, const String& command) {
    const device::Outcome outcome = device::Exchange(link, command);
    if (outcome.error) std::rethrow_exception(outcome.error);
    return outcome.reply;
}

// An exchange as the window's Receive makes it: the empty text with no
// connection, else the trimmed reply, or the error raised again.
inline String Receive(const TIdTCPClient* connection, const String& command) {
    return connection ? Reply(*connection->Socket(), command) : String();
}
