// The I/O handler. Requests go out in full at once; replies are read within a
// deadline on the monotonic clock, one wait and one receive at a time, so a
// reading never blocks much beyond its deadline. What a reading does not
// consume stays buffered until the next reading or DiscardInput.
//
// Only three places here talk to the socket: the receive with a time limit,
// the look at what has arrived, and WriteLn's sending.
#include "IdIOHandlerStack.h"

#include "IdException.h"
#include "Resolver.h"

namespace {

// DiscardInput drops at most this much per call, for at most this long, so a
// device that never stops sending cannot hold the caller.
constexpr std::size_t kDiscardMaxBytes = 1 << 20;
constexpr std::int64_t kDiscardMaxMs = 50;

constexpr char kLf = '\n';

void Check(int error) {
    if (error != 0) RaiseSocketError(error);
}

}  // namespace

TIdIOHandlerStack::TIdIOHandlerStack(TComponent* owner) : TComponent(owner) {}

TIdIOHandlerStack::~TIdIOHandlerStack() { Close(); }

// Empties the buffer, makes one IPv4 TCP socket bound to the local end
// asked for (any address, any port when unset) and connects it: a plain
// blocking connect, or one given up after ConnectTimeout ms (error 10060)
// when that is set. A socket whose opening fails is closed again.
void TIdIOHandlerStack::Open() {
    CloseSocket();
    input_.Clear();
    closedByPeer_ = false;
    readLnTimedout_ = false;
    socket_ = std::make_unique<sock::ClientSocket>();
    try {
        Check(socket_->Open());
        const std::uint32_t local = BoundIP.empty() ? 0 : DestinationAddress(BoundIP);
        Check(socket_->Bind({local, BoundPort}));
        if (!UseNagle) Check(socket_->SetNoDelay(true));
        Check(socket_->Connect({DestinationAddress(Host), Port}, ConnectTimeout));
    } catch (...) {
        CloseSocket();
        throw;
    }
}

// An orderly end of stream for the peer, nothing else (the socket's Close).
void TIdIOHandlerStack::Close() { CloseSocket(); }

bool TIdIOHandlerStack::Connected() const { return socket_ && !closedByPeer_; }

// The text in the wire encoding and CR LF, handed to the socket within its
// send limit, else the socket error 10060. A failed send leaves the link
// failed: part of a request may be out, so every later call raises.
void TIdIOHandlerStack::WriteLn(const String& text) {
    CheckForDisconnect();
    const std::string bytes = EncodeAscii7(text) + "\r\n";
    const std::int64_t deadlineUs =
        MonotonicMicroseconds() + sock::ClientSocket::kSendLimitMs * std::int64_t{1000};
    Check(socket_->SendAll(bytes.data(), bytes.size(), deadlineUs));
}

// A line already buffered is returned without touching the socket. On the
// deadline the empty text comes back, ReadLnTimedout() is set, and the line
// is owed from the reading's start; so it is when the reading raises, unless
// what raised is the reply itself, a line too long, whose rest the reply
// reader drops as it comes. A timeoutMs of 0 or less looks at the buffer
// only, and then no line is owed.
String TIdIOHandlerStack::ReadLn(char16_t terminator, int timeoutMs) {
    readLnTimedout_ = false;
    const char wanted = EncodeAscii7(std::u16string_view(&terminator, 1)).front();
    const std::int64_t startUs = MonotonicMicroseconds();
    const std::int64_t start = startUs / 1000;
    std::optional<std::string> line;
    try {
        line = ReadLineWithin(wanted, startUs + timeoutMs * std::int64_t{1000});
    } catch (const EIdReadLnMaxLineLengthExceeded&) {
        throw;
    } catch (...) {
        if (timeoutMs > 0) input_.GiveUp(start);
        throw;
    }
    if (line) return DecodeAscii7(*line);
    readLnTimedout_ = true;
    if (timeoutMs > 0) input_.GiveUp(start);
    return String();
}

// Each round waits at most until the deadline (on the microsecond clock);
// bytes that arrive once it has passed stay buffered even when they complete
// the line.
std::optional<std::string> TIdIOHandlerStack::ReadLineWithin(char terminator,
                                                             std::int64_t deadlineUs) {
    for (;;) {
        if (auto line = input_.TakeReply(terminator)) return line;
        CheckForDisconnect();
        if (MonotonicMicroseconds() >= deadlineUs) return std::nullopt;
        const Arrived arrived = ReceiveUntil(deadlineUs);
        if (arrived.kind == Arrived::Kind::Nothing) return std::nullopt;
        if (arrived.kind == Arrived::Kind::End) {
            MarkClosedByPeer();
            if (input_.Size() == 0) RaiseConnClosedGracefully();
            continue;
        }
        input_.Append(arrived.bytes);
        if (MonotonicMicroseconds() >= deadlineUs) return std::nullopt;
    }
}

// Leftovers of earlier exchanges: the buffer and whatever has arrived, taken
// without waiting. An end of stream is left to the reading, which meets it
// again: until then the request still goes out to a device that only stopped
// sending. When nothing has arrived, the common case, the clock is read once.
void TIdIOHandlerStack::DiscardInput() {
    const std::int64_t start = MonotonicMilliseconds();
    input_.Drop(kLf, start);
    if (!Connected()) return;
    for (std::size_t dropped = 0;;) {
        const Arrived arrived = TakeArrived();
        if (arrived.kind != Arrived::Kind::Bytes) return;
        dropped += arrived.bytes.size();
        input_.Append(arrived.bytes);
        const std::int64_t now = MonotonicMilliseconds();
        input_.Drop(kLf, now);
        if (dropped >= kDiscardMaxBytes || now - start >= kDiscardMaxMs) return;
    }
}

// Before a request, any line that comes can only be an old one: each pays
// a reply owed, and the wait ends as soon as none is owed or the time of the
// last one is up. An end of stream ends the wait and is left to the reading,
// as in DiscardInput.
void TIdIOHandlerStack::SettleOwedReplies() {
    if (!Connected()) return;
    for (;;) {
        const std::int64_t now = MonotonicMilliseconds();
        const std::optional<std::int64_t> until = input_.OwedUntil(now);
        if (!until) return;
        const Arrived arrived = ReceiveUntil(*until * 1000);
        if (arrived.kind == Arrived::Kind::End) return;
        if (arrived.kind == Arrived::Kind::Bytes) {
            input_.Append(arrived.bytes);
            input_.Drop(kLf, MonotonicMilliseconds());
        }
    }
}

void TIdIOHandlerStack::CheckForDisconnect() const {
    if (!Connected()) RaiseConnClosedGracefully();
}

// One wait and one receive: bytes, nothing before deadlineUs, or the peer's
// end of the stream. Raises the errors the system reports.
TIdIOHandlerStack::Arrived TIdIOHandlerStack::ReceiveUntil(std::int64_t deadlineUs) {
    return Classify(socket_->ReceiveUntil(deadlineUs));
}

// What has arrived, up to one receive's worth, without waiting.
TIdIOHandlerStack::Arrived TIdIOHandlerStack::TakeArrived() {
    return Classify(socket_->TakeArrived());
}

TIdIOHandlerStack::Arrived TIdIOHandlerStack::Classify(const sock::Received& r) {
    switch (r.state) {
    case sock::ReceiveState::Bytes:
        return {Arrived::Kind::Bytes, r.bytes};
    case sock::ReceiveState::Ended:
        return {Arrived::Kind::End, {}};
    case sock::ReceiveState::Failed:
        RaiseSocketError(r.error);
    case sock::ReceiveState::DeadlinePassed:
    case sock::ReceiveState::NothingYet:
        break;
    }
    return {Arrived::Kind::Nothing, {}};
}

void TIdIOHandlerStack::MarkClosedByPeer() {
    closedByPeer_ = true;
    CloseSocket();
}

void TIdIOHandlerStack::CloseSocket() {
    if (!socket_) return;
    socket_->Close();
    socket_.reset();
}
