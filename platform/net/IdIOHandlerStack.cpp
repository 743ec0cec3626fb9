// The I/O handler. Requests go out in full at once; replies are read within a
// deadline on the monotonic clock, one wait and one receive at a time, so a
// reading never blocks much beyond its deadline. What a reading does not
// consume stays buffered until the next reading or DiscardInput.
//
// The device answers each request with one line, in order, but the line has
// no mark of the request it answers. So a reply that missed its deadline is
// still owed: when it comes, during a later reading or before it, it is
// dropped, never taken for the reply to a later request. A device that has
// said nothing for OwedReplyLimitMs since then has lost the reply it owes,
// and the next line is taken as it stands again.
#include "IdIOHandlerStack.h"

#include <algorithm>
#include <vector>

#include "IdException.h"
#include "Resolver.h"

namespace {

// DiscardInput drops at most this much per call, for at most this long, so a
// device that never stops sending cannot hold the caller.
constexpr std::size_t kDiscardMaxBytes = 1 << 20;
constexpr std::int64_t kDiscardMaxMs = 50;

void Check(int error) {
    if (error != 0) RaiseSocketError(error);
}

}  // namespace

TIdIOHandlerStack::TIdIOHandlerStack(TComponent* owner)
    : TComponent(owner), chunk_(RecvBufferSize) {}

TIdIOHandlerStack::~TIdIOHandlerStack() { Close(); }

// Empties the buffer, makes one IPv4 TCP socket bound to the local end
// asked for (any address, any port when unset) and connects it with a plain
// blocking connect. A socket whose opening fails is closed again.
void TIdIOHandlerStack::Open() {
    CloseSocket();
    input_.Clear();
    closedByPeer_ = false;
    readLnTimedout_ = false;
    const sock::Result made = sock::OpenTcp();
    Check(made.error);
    socket_ = made.value;
    try {
        const std::uint32_t local = BoundIP.empty() ? 0 : DestinationAddress(BoundIP);
        Check(sock::Bind(socket_, {local, BoundPort}));
        if (!UseNagle) Check(sock::SetNoDelay(socket_, true));
        Check(sock::Connect(socket_, {DestinationAddress(Host), Port}));
    } catch (...) {
        CloseSocket();
        throw;
    }
}

// An orderly end of stream for the peer, nothing else.
void TIdIOHandlerStack::Close() {
    if (socket_ == sock::kInvalidHandle) return;
    sock::ShutdownSend(socket_);
    CloseSocket();
}

bool TIdIOHandlerStack::Connected() const {
    return socket_ != sock::kInvalidHandle && !closedByPeer_;
}

// The text in the wire encoding and CR LF, handed to the socket until all of
// it is out. A failed send leaves the link as it was.
void TIdIOHandlerStack::WriteLn(const String& text) {
    CheckForDisconnect();
    const std::string bytes = EncodeAscii7(text) + "\r\n";
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const sock::Result r = sock::Send(socket_, bytes.data() + sent, bytes.size() - sent);
        Check(r.error);
        sent += static_cast<std::size_t>(r.value);
    }
}

// A line already buffered is returned without touching the socket. Otherwise
// each round waits at most for the time left; bytes that arrive once the
// deadline has passed stay buffered even when they complete the line. On
// the deadline the empty text comes back, ReadLnTimedout() is set, and the
// line is owed. A timeoutMs of 0 or less looks at the buffer only, and then
// no line is owed.
String TIdIOHandlerStack::ReadLn(char16_t terminator, int timeoutMs) {
    const std::int64_t start = MonotonicMilliseconds();
    readLnTimedout_ = false;
    const char wanted = EncodeAscii7(std::u16string_view(&terminator, 1)).front();
    for (;;) {
        if (auto line = input_.TakeLine(wanted)) return DecodeAscii7(*line);
        CheckForDisconnect();
        const std::int64_t left = timeoutMs - (MonotonicMilliseconds() - start);
        if (left <= 0 || !ReceiveWithin(static_cast<int>(left))) break;
        if (MonotonicMilliseconds() - start >= timeoutMs) break;
    }
    readLnTimedout_ = true;
    if (timeoutMs > 0) {
        input_.SkipNextLine();
        Heard();
    }
    return String();
}

// Leftovers of earlier exchanges: the buffer and whatever the socket can give
// without waiting. A reply cut while still arriving is dropped whole, its
// tail included when that comes later, so that no part of it is taken for the
// next reply; so is each reply still owed. An end of stream met here is
// reported as a reading would.
void TIdIOHandlerStack::DiscardInput() {
    input_.Discard('\n');
    if (!Connected()) return;
    const std::int64_t start = MonotonicMilliseconds();
    std::size_t dropped = 0;
    while (dropped < kDiscardMaxBytes && MonotonicMilliseconds() - start < kDiscardMaxMs) {
        const std::string_view bytes = DropAvailable();
        if (bytes.empty()) break;
        dropped += bytes.size();
        input_.Append(bytes);
        input_.Discard('\n');
    }
    if (MonotonicMilliseconds() - lastHeard_ >= OwedReplyLimitMs) input_.ForgetLinesToSkip();
}

// Receives what the socket holds now, up to one buffer's worth; empty when
// nothing was there.
std::string_view TIdIOHandlerStack::DropAvailable() {
    const sock::Result available = sock::Available(socket_);
    Check(available.error);
    if (available.value <= 0) return {};
    const std::size_t size = std::min<std::size_t>(available.value, chunk_.size());
    const sock::Result r = sock::ReceiveWithin(socket_, chunk_.data(), size, 1);
    if (r.error == sock::error::TimedOut) return {};
    Check(r.error);
    if (r.value == 0) {
        MarkClosedByPeer();
        RaiseConnClosedGracefully();
    }
    Heard();
    return std::string_view(chunk_.data(), static_cast<std::size_t>(r.value));
}

void TIdIOHandlerStack::CheckForDisconnect() const {
    if (!Connected()) RaiseConnClosedGracefully();
}

// One wait and one receive. True when bytes were appended or the peer ended
// the stream with bytes still buffered; false when nothing came in time.
bool TIdIOHandlerStack::ReceiveWithin(int timeoutMs) {
    const sock::Result r = sock::ReceiveWithin(socket_, chunk_.data(), chunk_.size(), timeoutMs);
    if (r.error == sock::error::TimedOut) return false;
    Check(r.error);
    if (r.value == 0) {
        MarkClosedByPeer();
        if (input_.Size() == 0) RaiseConnClosedGracefully();
        return true;
    }
    Heard();
    input_.Append(std::string_view(chunk_.data(), static_cast<std::size_t>(r.value)));
    return true;
}

void TIdIOHandlerStack::MarkClosedByPeer() {
    closedByPeer_ = true;
    CloseSocket();
}

void TIdIOHandlerStack::CloseSocket() {
    if (socket_ == sock::kInvalidHandle) return;
    sock::Close(socket_);
    socket_ = sock::kInvalidHandle;
}
