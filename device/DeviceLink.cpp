// The device link. Before the request goes out, any line that comes can only
// be an old one: that is where the replies owed are settled, so that none is
// taken for this request's reply and none is owed while the reading runs.
#include "DeviceLink.h"

#include <algorithm>
#include <exception>
#include <typeinfo>

#include "IdException.h"
#include "IdTCPClient.h"
#include "ReplyReader.h"
#include "Socket.h"

namespace device {

namespace {

using Clock = MonotonicClock;

// Where in its course an exchange or a connection attempt failed: the same
// system error means different things there.
enum class Phase { Connecting, Settling, Sending, Reading };

ErrorCode SocketErrorCode(int error, Phase phase) {
    namespace e = sock::error;
    switch (error) {
    case e::kConnectionRefused: return ErrorCode::Refused;
    case e::kNetworkUnreachable:
    case e::kHostUnreachable: return ErrorCode::Unreachable;
    case e::kConnectionReset: return ErrorCode::Reset;
    case e::kHostNotFound:
    case e::kTryAgain:
    case e::kNoRecovery:
    case e::kNoData: return ErrorCode::Resolve;
    case e::kTimedOut:
        if (phase == Phase::Connecting) return ErrorCode::ConnectTimeout;
        if (phase == Phase::Sending) return ErrorCode::SendTimeout;
        return ErrorCode::Vanished;
    case e::kHostDown:
        return phase == Phase::Connecting ? ErrorCode::Unreachable : ErrorCode::Vanished;
    default: return ErrorCode::Socket;
    }
}

// The code for the error being handled, raised in phase.
ErrorCode CodeOf(Phase phase) {
    try {
        throw;
    } catch (const EIdReadLnMaxLineLengthExceeded&) {
        return ErrorCode::Overlong;
    } catch (const EFlooded&) {
        return ErrorCode::Flooded;
    } catch (const EIdConnClosedGracefully&) {
        return ErrorCode::Closed;
    } catch (const EIdSocketError& e) {
        return SocketErrorCode(e.LastError(), phase);
    } catch (const EIdHostRequired&) {
        return ErrorCode::Resolve;
    } catch (...) {
        return ErrorCode::Socket;
    }
}

[[noreturn]] void RaiseConnectionFailed(Phase phase) {
    const ErrorCode code = CodeOf(phase);
    String cause;
    try {
        throw;
    } catch (const Exception& e) {
        cause = e.Message();
    } catch (...) {
    }
    throw EConnectionFailed(code, std::move(cause));
}

using Kind = TIdIOHandlerStack::Arrived::Kind;

[[noreturn]] void RaiseFlooded() { throw EFlooded(); }

// Leftovers of earlier exchanges: the buffer and everything that has
// arrived. Once something was dropped, bytes that follow within
// kQuietBeforeRequest are dropped too; bytes that keep coming for kFloodLimit
// raise EFlooded. An end of stream is left to the reading, which meets it
// again: until then the request still goes out to a device that only stopped
// sending. When nothing has arrived, the common case, the clock is read once
// and the socket asked once. Returns the time as it read it last.
Clock::time_point DiscardInput(TIdIOHandlerStack& handler, ReplyReader& input) {
    const Clock::time_point start = Clock::now();
    Clock::time_point now = start;
    input.Drop(kReplyEnd, start);
    if (!handler.Connected()) return now;
    TIdIOHandlerStack::Arrived arrived = handler.TakeArrived();
    while (arrived.kind == Kind::Bytes) {
        input.Append(arrived.bytes);
        now = Clock::now();
        input.Drop(kReplyEnd, now);
        if (now - start >= kFloodLimit) RaiseFlooded();
        arrived = handler.TakeArrived();
        if (arrived.kind == Kind::Nothing)
            arrived = handler.ReadArrived(std::min(now + kQuietBeforeRequest, start + kFloodLimit));
    }
    return now;
}

enum class Settled { NothingOwed, Waited, Stopped };

// Each line that comes pays a reply owed, and the wait ends as soon as none
// is owed, the time of the last one is up, or a stop is asked for. An end of
// stream ends the wait and is left to the reading, as in DiscardInput. now:
// the time as the caller read it last.
Settled SettleOwedReplies(TIdIOHandlerStack& handler, ReplyReader& input, StopHandle stop,
                          Clock::time_point now) {
    if (!handler.Connected()) return Settled::NothingOwed;
    Settled settled = Settled::NothingOwed;
    for (;; now = Clock::now()) {
        const std::optional<Clock::time_point> until = input.OwedUntil(now);
        if (!until) return settled;
        settled = Settled::Waited;
        const TIdIOHandlerStack::Arrived arrived = handler.ReadArrived(*until, stop);
        if (arrived.kind == Kind::Stopped) return Settled::Stopped;
        if (arrived.kind == Kind::End) return settled;
        if (arrived.kind == Kind::Bytes) {
            input.Append(arrived.bytes);
            input.Drop(kReplyEnd, Clock::now());
        }
    }
}

// The first whole line within the deadline is the reply. A reading that
// ends without one owes its line from its start; so does one that raises,
// unless what raised is the reply itself, a line too long, whose rest the
// reply reader drops as it comes. start: when the request went out.
std::optional<std::string> ReadReply(TIdIOHandlerStack& handler, ReplyReader& input,
                                     Clock::time_point start) {
    std::optional<std::string> line;
    try {
        line = handler.ReadLn(kReplyEnd, start + kReplyDeadline, start);
    } catch (const EIdReadLnMaxLineLengthExceeded&) {
        throw;
    } catch (...) {
        input.GiveUp(start);
        throw;
    }
    if (!line) input.GiveUp(start);
    return line;
}

}  // namespace

EFlooded::EFlooded() : Exception(String(kFloodedMessage)) {}

EConnectionFailed::EConnectionFailed(ErrorCode code, String cause)
    : Exception(String(kConnectionFailed)), code_(code), cause_(std::move(cause)) {}

// The client is reset in place before each attempt, so a retry starts from
// the same settings as the first one.
void Connect(TIdTCPClient*& connection, TIdTCPClient& client, const String& address) {
    Connect(connection, client, address, kDevicePort, std::chrono::milliseconds::zero());
}

void Connect(TIdTCPClient*& connection, TIdTCPClient& client, const String& address,
             std::uint16_t port, std::chrono::milliseconds connectLimit) {
    if (connection) return;
    try {
        client.Reinitialize();
        connection = &client;
        client.SetHost(Trim(address));
        client.SetPort(port);
        client.SetConnectTimeout(static_cast<int>(connectLimit.count()));
        client.Connect();
        client.Socket()->SetInputBuffer(std::make_unique<ReplyReader>());
    } catch (...) {
        connection = nullptr;
        RaiseConnectionFailed(Phase::Connecting);
    }
}

// ReplyReader is final, so its type alone tells it.
ReplyReader& ReplyInput(TIdIOHandlerStack& handler) {
    TIdInputBuffer* buffer = handler.InputBuffer();
    if (buffer && typeid(*buffer) == typeid(ReplyReader)) return static_cast<ReplyReader&>(*buffer);
    handler.SetInputBuffer(std::make_unique<ReplyReader>());
    return static_cast<ReplyReader&>(*handler.InputBuffer());
}

// Errors of the network layer end here: each becomes the outcome's code, its
// message and the exception itself.
// A stop ends the exchange before its request, with no error to raise. The
// request's time is the reading's start, and the reading's last look at the
// clock the reply's.
Outcome Exchange(TIdIOHandlerStack& handler, const String& command, StopHandle stop) {
    Outcome outcome;
    ReplyReader& input = ReplyInput(handler);
    // A link whose request could not go out fails with that send's error.
    Phase phase = handler.WriteError() ? Phase::Sending : Phase::Settling;
    try {
        const Clock::time_point discarded = DiscardInput(handler, input);
        const Settled settled = SettleOwedReplies(handler, input, stop, discarded);
        if (settled == Settled::Stopped) {
            outcome.status = Status::Error;
            outcome.code = ErrorCode::Stopped;
            outcome.message = String(kStoppedMessage);
            outcome.sentAt = Clock::now();
            return outcome;
        }
        if (settled == Settled::Waited) DiscardInput(handler, input);
        phase = Phase::Sending;
        outcome.sentAt = Clock::now();
        // Each thread frames its requests in one string, which keeps its room.
        thread_local std::string request;
        FrameRequest(command, request);
        handler.WriteLn(request, outcome.sentAt);
        phase = Phase::Reading;
        std::optional<std::string> line = ReadReply(handler, input, outcome.sentAt);
        outcome.took = handler.ReadLnEnded() - outcome.sentAt;
        if (line) {
            outcome.status = Status::Reply;
            outcome.reply = DecodeAscii7Trimmed(*line);
            outcome.bytes = std::move(*line);
        }
    } catch (const Exception& e) {
        if (outcome.sentAt == Clock::time_point{}) outcome.sentAt = Clock::now();
        outcome.took = Clock::now() - outcome.sentAt;
        outcome.code = CodeOf(phase);
        const bool usable = outcome.code == ErrorCode::Overlong || outcome.code == ErrorCode::Flooded;
        outcome.status = usable ? Status::Error : Status::LinkFailed;
        outcome.message = e.Message();
        outcome.error = std::current_exception();
    }
    return outcome;
}

// Text against text, character by character: "00", "0.0" or "+0" are not
// success.
bool IsZeroed(const String& reply) { return reply == kZeroed; }

void Release(TIdTCPClient*& connection) {
    delete connection;
    connection = nullptr;
}

Connection::Connection(StopHandle stop)
    : client_(std::make_unique<TIdTCPClient>(nullptr)), stop_(stop) {}

Connection::~Connection() { Release(); }

void Connection::Connect(const String& address, std::uint16_t port,
                         std::chrono::milliseconds limit) {
    if (!client_) client_ = std::make_unique<TIdTCPClient>(nullptr);
    device::Connect(connection_, *client_, address, port, limit);
}

Outcome Connection::Exchange(const String& command) {
    if (!connection_) {
        Outcome outcome;
        outcome.status = Status::Error;
        outcome.code = ErrorCode::NotConnected;
        outcome.sentAt = Clock::now();
        return outcome;
    }
    return device::Exchange(*connection_->Socket(), command, stop_);
}

// The client is destroyed, which closes its handler in order.
void Connection::Release() {
    connection_ = nullptr;
    client_.reset();
}

}  // namespace device
