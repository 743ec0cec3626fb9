// The tool's device link: the rules by which it reaches the one measuring
// device, below the window and the command-line tool and above the network
// layer (the protocol's facts: Protocol.h). It makes no platform call of its
// own.
//
//   Connect   trims the address, connects the client on port 55000 and records
//             it in the connection field; once connected it does nothing more,
//             and a failed attempt leaves the field empty so that a later one
//             may try again. Every failure is the one ">connection failed<"
//             (EConnectionFailed, which also names the cause).
//   Exchange  one request line for one reply line: input left over from
//             earlier exchanges is dropped, the replies still owed are settled,
//             what arrived meanwhile is dropped too, the command goes out, the
//             reply is read within kReplyDeadline and trimmed. It raises
//             nothing: its Outcome says what happened. No line that arrived
//             before the request is taken as its reply, however many came; a
//             device that sends on for kFloodLimit without a pause gets no
//             request (Flooded), and a stop asked for while the owed replies
//             are awaited ends the wait and sends nothing (Stopped).
//   IsZeroed  the zeroing rule: only the reply "0" is success.
//   Connection  the same for a caller that holds no client of its own (the
//             command-line tool): one connection, made, used and released.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "Outcome.h"
#include "Protocol.h"
#include "SysUtils.h"

class TIdTCPClient;
class TIdIOHandlerStack;

namespace device {

// What a stop request is given as to the link's waits: a descriptor that
// becomes readable (POSIX) or an event that is signalled (Windows) once a
// stop is asked for, and stays so; kNoStop: none.
using StopHandle = std::intptr_t;
inline constexpr StopHandle kNoStop = -1;

// How long the dropping before a request may go on while bytes keep coming.
inline constexpr std::chrono::milliseconds kFloodLimit{1000};
// After the dropping took something, the link waits this long for more of it
// before the request goes out: bytes still on their way belong to what was
// sent before.
inline constexpr std::chrono::milliseconds kQuietBeforeRequest{20};

inline constexpr std::u16string_view kFloodedMessage =
    u"The device does not stop sending: the request was not sent.";
inline constexpr std::u16string_view kStoppedMessage = u"Stopped before the request was sent.";

// The messages for the link's two failures of its own. The link raises the
// first; the second is its callers' to report (the window shows it in a box).
inline constexpr std::u16string_view kConnectionFailed = u">connection failed<";
inline constexpr std::u16string_view kZeroingRefused = u"Error : Send-commend -> result <> 0";

// A device that kept sending for kFloodLimit before a request: kFloodedMessage.
class EFlooded : public Exception {
public:
    EFlooded();
};

// A failed connection attempt: the message is always ">connection failed<";
// Code() and Cause() say why, for a caller that tells the user more.
class EConnectionFailed : public Exception {
public:
    EConnectionFailed(ErrorCode code, String cause);
    ErrorCode Code() const { return code_; }
    const String& Cause() const { return cause_; }

private:
    ErrorCode code_;
    String cause_;
};

// connection: the connection field, empty or referring to client.
void Connect(TIdTCPClient*& connection, TIdTCPClient& client, const String& address);
// The same on another port, and with a limit on the attempt (zero: none of
// the client's own), for the command-line tool.
void Connect(TIdTCPClient*& connection, TIdTCPClient& client, const String& address,
             std::uint16_t port, std::chrono::milliseconds connectLimit);

// One exchange on an open connection's handler.
Outcome Exchange(TIdIOHandlerStack& handler, const String& command, StopHandle stop = kNoStop);

class ReplyReader;
// The connection's reply reader, its handler's input buffer: made when the
// handler has none (Connect gives every connection its own).
ReplyReader& ReplyInput(TIdIOHandlerStack& handler);

bool IsZeroed(const String& reply);

// Destroys the connected client, which shuts the connection down in order.
void Release(TIdTCPClient*& connection);

class Connection {
public:
    // stop: what its exchanges watch while they wait for owed replies.
    explicit Connection(StopHandle stop = kNoStop);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Raises EConnectionFailed.
    void Connect(const String& address, std::uint16_t port, std::chrono::milliseconds limit);
    // Before a connection: NotConnected, and nothing is sent.
    Outcome Exchange(const String& command);
    // Ends the connection in order; the destructor does it too.
    void Release();

private:
    std::unique_ptr<TIdTCPClient> client_;
    TIdTCPClient* connection_ = nullptr;
    StopHandle stop_ = kNoStop;
};

}  // namespace device
