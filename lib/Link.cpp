/*
 * Runs connects and exchanges through the link's own calls and turns their result, or an Exception
 * they raise, into one Outcome, so the caller reads a status instead of catching. Exchange needs
 * connection.field set and ends at once without it. Both functions time the attempt whether it
 * succeeds or fails.
 */
#include "Link.h"

#include "IdException.h"
#include "Socket.h"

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
    return "";
}

}  // namespace device

namespace library {

namespace {

// Sorts the system's socket errors for Exchange. A time-out here is taken as the send's, because a
// reply that misses its deadline is not raised but read from the handler's ReadLnTimedout flag.
device::ErrorCode SocketCode(int error) {
    switch (error) {
    case sock::error::kConnectionRefused: return device::ErrorCode::Refused;
    case sock::error::kNetworkUnreachable:
    case sock::error::kHostUnreachable: return device::ErrorCode::Unreachable;
    case sock::error::kHostNotFound:
    case sock::error::kTryAgain:
    case sock::error::kNoRecovery:
    case sock::error::kNoData: return device::ErrorCode::Resolve;
    case sock::error::kConnectionReset: return device::ErrorCode::Reset;
    case sock::error::kTimedOut: return device::ErrorCode::SendTimeout;
    default: return device::ErrorCode::Socket;
    }
}

// Call it only from inside a catch block: std::current_exception gives a null pointer when no
// exception is being handled.
void Failed(device::Outcome& outcome, device::Status status, device::ErrorCode code,
            const Exception& e) {
    outcome.status = status;
    outcome.code = code;
    outcome.message = e.Message();
    outcome.error = std::current_exception();
}

}  // namespace

device::Outcome Open(Connection& connection, const String& address, std::uint16_t port,
                     int connectLimitMs) {
    device::Outcome outcome;
    outcome.sentAt = device::Clock::now();
    try {
        device::Connect(connection.field, *connection.client, address, port, connectLimitMs);
        outcome.status = device::Status::Reply;
    } catch (const Exception& e) {
        Failed(outcome, device::Status::LinkFailed, device::ErrorCode::Socket, e);
    }
    outcome.took = device::Clock::now() - outcome.sentAt;
    return outcome;
}

device::Outcome Exchange(Connection& connection, const String& command) {
    device::Outcome outcome;
    const auto start = device::Clock::now();
    std::int64_t sentUs = MonotonicMicroseconds();
    const std::int64_t startUs = sentUs;
    // Without a connection nothing is sent: took stays zero, and message and error stay empty,
    // since no exception was raised.
    if (!connection.field) {
        outcome.status = device::Status::Error;
        outcome.code = device::ErrorCode::NotConnected;
        outcome.sentAt = start;
        return outcome;
    }
    // The particular exceptions are caught before Exception, their base, which would otherwise
    // take them all and lose their codes. Only an overlong reply leaves the link usable.
    try {
        outcome.reply = device::Exchange(connection.field, command, &sentUs);
        const TIdIOHandlerStack* handler = connection.field->Socket();
        outcome.status = handler && handler->ReadLnTimedout() ? device::Status::NoReply
                                                              : device::Status::Reply;
    } catch (const EIdReadLnMaxLineLengthExceeded& e) {
        Failed(outcome, device::Status::Error, device::ErrorCode::Overlong, e);
    } catch (const EIdConnClosedGracefully& e) {
        Failed(outcome, device::Status::LinkFailed, device::ErrorCode::Closed, e);
    } catch (const EIdSocketError& e) {
        Failed(outcome, device::Status::LinkFailed, SocketCode(e.LastError()), e);
    } catch (const Exception& e) {
        Failed(outcome, device::Status::LinkFailed, device::ErrorCode::Socket, e);
    }
    const auto end = device::Clock::now();
    // sentUs is on another clock than start, so only its distance from startUs is carried over:
    // with startUs 1,000,000 and sentUs 1,040,000, sentAt is 40 ms after start. If sentUs was left
    // unchanged, sentAt is start itself.
    outcome.sentAt = start + std::chrono::microseconds(sentUs - startUs);
    outcome.took = end - outcome.sentAt;
    return outcome;
}

}  // namespace library
