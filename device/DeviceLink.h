// The tool's device link: the rules by which it reaches the one measuring
// device, below the window and the command-line tool and above the network
// layer. It makes no platform call of its own.
//
// The wire, in short (docs/protocol.md tells it in full): TCP on port 55000,
// the tool speaks first. A request is the command text and CR LF; the two
// commands end in the two letters "LF", which are text, not the line end.
// The device answers each request with one line ended by LF (a CR before the
// LF is dropped), in order, with no mark of the request it answers. Text is
// 7-bit ASCII both ways: the tool sends other characters as "?", and bytes
// above 0x7F come in as U+FFFD. A reply line holds at most 16,384 bytes
// before its LF and must be whole within 100 ms. A reply that was not is
// owed: before the next request goes out the link waits for it, dropping
// what comes, at most until one second after its reading started; a reply
// owed longer counts as lost.
//
//   Connect   trims the address, connects the client on port 55000 and records
//             it in the connection field; once connected it does nothing more,
//             and a failed attempt leaves the field empty so that a later one
//             may try again. Every failure is the one ">connection failed<".
//   Exchange  one request line for one reply line: input left over from
//             earlier exchanges is dropped, the replies still owed are settled,
//             the command goes out, the reply is read within 100 ms and
//             trimmed. The empty text when there is no connection or no reply
//             in time. Failures of the link pass on as the network layer's
//             exceptions.
//   IsZeroed  the zeroing rule: only the reply "0" is success.
#pragma once

#include <cstdint>
#include <string_view>

#include "IdTCPClient.h"

namespace device {

inline constexpr std::uint16_t kDevicePort = 55000;
inline constexpr int kReplyTimeoutMs = 100;

inline constexpr std::u16string_view kMeasureCommand = u"SDO? 0x44f0,4LF";
inline constexpr std::u16string_view kZeroingCommand = u"SDO 0x4410,4,0LF";

// The messages for the link's two failures of its own. The link raises the
// first; the second is its callers' to report (the window shows it in a box).
inline constexpr std::u16string_view kConnectionFailed = u">connection failed<";
inline constexpr std::u16string_view kZeroingRefused = u"Error : Send-commend -> result <> 0";

// connection: the connection field, empty or referring to client.
void Connect(TIdTCPClient*& connection, TIdTCPClient& client, const String& address);
// The same on another port, and with a limit on the attempt (0: none of the
// client's own), for the command-line tool.
void Connect(TIdTCPClient*& connection, TIdTCPClient& client, const String& address,
             std::uint16_t port, int connectTimeoutMs);

// sentUs, when given, is set to the moment the request went out, on
// MonotonicMicroseconds(): after the settling, which may take up to a second,
// so that a caller can time the reply from its request.
String Exchange(const TIdTCPClient* connection, const String& command,
                std::int64_t* sentUs = nullptr);
String Exchange(TIdIOHandlerStack& handler, const String& command,
                std::int64_t* sentUs = nullptr);

bool IsZeroed(const String& reply);

// Destroys the connected client, which shuts the connection down in order.
void Release(TIdTCPClient*& connection);

}  // namespace device
