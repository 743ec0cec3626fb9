// What one exchange with the device came to: the one value that the window,
// the command-line tool, the library and the benchmarks read. An exchange
// returns it instead of raising, so no caller needs the network layer's
// errors, its time-out flag or its client.
//
//   Reply       a whole line came within the deadline: reply holds it, trimmed
//               (the empty text when the device sent an empty line), and
//               bytes the line as it came, without its CR LF
//   NoReply     no whole line came within the deadline: reply is empty and
//               the line is owed (see DeviceLink.h)
//   Error       the exchange failed and the link stays usable (a reply too
//               long for a line, a request that may not go out)
//   LinkFailed  the link is gone: every later exchange fails the same way
//               until it is connected again
//
// code names the failure for machines (ErrorCodeName gives the text that
// records and the library carry); message is the system's own text for it,
// as the window's error box shows it, and error the exception itself, for a
// caller that raises it again.
#pragma once

#include <chrono>
#include <exception>
#include <string>
#include <string_view>

#include "SysUtils.h"

namespace device {

using Clock = std::chrono::steady_clock;

enum class Status { Reply, NoReply, Error, LinkFailed };

enum class ErrorCode {
    None,
    Refused,         // nobody listens at the address and port
    Unreachable,     // no route to the host or its network
    Resolve,         // the name could not be resolved
    ConnectTimeout,  // the connection attempt ran out of time
    Reset,           // the device reset the connection
    Closed,          // the device ended the connection in order
    SendTimeout,     // the request could not be handed to the system in time
    Overlong,        // a reply longer than a line may be
    Vanished,        // the device stopped answering the system (its host is gone)
    Flooded,         // the device kept sending, so no request could go out in step
    NotConnected,    // no connection was made
    Stopped,         // a stop request ended the exchange before its request went out
    Socket,          // any other error the system reported
};

// "refused", "unreachable", "resolve", "connect_timeout", "reset", "closed",
// "send_timeout", "overlong", "vanished", "flooded", "not_connected",
// "stopped", "socket"; the empty text for None.
std::string_view ErrorCodeName(ErrorCode code);

struct Outcome {
    Status status = Status::NoReply;
    String reply;
    std::string bytes;  // the reply line as it came, before decoding and trimming
    ErrorCode code = ErrorCode::None;
    String message;
    std::exception_ptr error;
    Clock::time_point sentAt{};  // when the request went out, after the settling
    Clock::duration took{};      // from sentAt to the reply, the deadline or the failure
};

}  // namespace device
