/*
 * Gives each ErrorCode the fixed text that names it, as a view of a string literal, so the result
 * stays valid for the whole run.
 */
#include "Outcome.h"

namespace device {

std::string_view ErrorCodeName(ErrorCode code) {
    switch (code) {
    case ErrorCode::None: return "";
    case ErrorCode::Refused: return "refused";
    case ErrorCode::Unreachable: return "unreachable";
    case ErrorCode::Resolve: return "resolve";
    case ErrorCode::ConnectTimeout: return "connect_timeout";
    case ErrorCode::Reset: return "reset";
    case ErrorCode::Closed: return "closed";
    case ErrorCode::SendTimeout: return "send_timeout";
    case ErrorCode::Overlong: return "overlong";
    case ErrorCode::Vanished: return "vanished";
    case ErrorCode::Flooded: return "flooded";
    case ErrorCode::NotConnected: return "not_connected";
    case ErrorCode::Stopped: return "stopped";
    case ErrorCode::Socket: return "socket";
    }
    // Reached only by a value that is no enumerator, which then reads like any other system error.
    return "socket";
}

}  // namespace device
