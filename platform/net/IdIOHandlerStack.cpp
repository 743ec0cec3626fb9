// The I/O handler. Requests go out in full at once; replies are read within a
// deadline on the monotonic clock, one wait and one receive at a time, so a
// reading never blocks much beyond its deadline. What a reading does not
// consume stays buffered until the next reading or DiscardInput.
//
// A reply that missed its deadline, or whose reading failed, is still owed:
// when it comes, during a later reading or before it, it is dropped, never
// taken for the reply to a later request (the rules are OwedReplies').
#include "IdIOHandlerStack.h"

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

// The text in the wire encoding and CR LF, handed to the socket until all of
// it is out. A failed send leaves the link as it was.
void TIdIOHandlerStack::WriteLn(const String& text) {
    CheckForDisconnect();
    const std::string bytes = EncodeAscii7(text) + "\r\n";
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const sock::Result r = socket_->Send(bytes.data() + sent, bytes.size() - sent);
        Check(r.error);
        sent += static_cast<std::size_t>(r.value);
    }
}

// A line already buffered is returned without touching the socket. On the
// deadline the empty text comes back, ReadLnTimedout() is set, and the line
// is owed; so it is when the reading raises, unless what raised is the reply
// itself, a line too long, which the next discard drops whole. A timeoutMs
// of 0 or less looks at the buffer only, and then no line is owed.
String TIdIOHandlerStack::ReadLn(char16_t terminator, int timeoutMs) {
    readLnTimedout_ = false;
    const char wanted = EncodeAscii7(std::u16string_view(&terminator, 1)).front();
    std::optional<std::string> line;
    try {
        line = ReadLineWithin(wanted, timeoutMs);
    } catch (...) {
        if (!input_.HeadLineTooLong()) GiveUpReply(timeoutMs);
        throw;
    }
    if (line) return DecodeAscii7(*line);
    readLnTimedout_ = true;
    GiveUpReply(timeoutMs);
    return String();
}

// Each round waits at most for the time left; bytes that arrive once the
// deadline has passed stay buffered even when they complete the line.
std::optional<std::string> TIdIOHandlerStack::ReadLineWithin(char terminator, int timeoutMs) {
    const std::int64_t start = MonotonicMilliseconds();
    for (;;) {
        if (auto line = input_.TakeLine(terminator)) return line;
        CheckForDisconnect();
        const std::int64_t left = timeoutMs - (MonotonicMilliseconds() - start);
        if (left <= 0 || !ReceiveWithin(static_cast<int>(left))) return std::nullopt;
        if (MonotonicMilliseconds() - start >= timeoutMs) return std::nullopt;
    }
}

void TIdIOHandlerStack::GiveUpReply(int timeoutMs) {
    if (timeoutMs > 0) input_.Owed().GiveUp(MonotonicMilliseconds());
}

// Leftovers of earlier exchanges: the buffer and whatever has arrived, taken
// without waiting. A reply cut while still arriving is dropped whole, its
// tail included when that comes later, so that no part of it is taken for the
// next reply; so is each reply still owed.
void TIdIOHandlerStack::DiscardInput() {
    input_.Discard('\n');
    if (!Connected()) return;
    const std::int64_t start = MonotonicMilliseconds();
    std::size_t dropped = 0;
    while (dropped < kDiscardMaxBytes && MonotonicMilliseconds() - start < kDiscardMaxMs) {
        const std::string_view bytes = TakeArrived();
        if (bytes.empty()) break;
        dropped += bytes.size();
        input_.Append(bytes);
        input_.Discard('\n');
    }
    if (input_.Owed().LostByNow(MonotonicMilliseconds())) input_.ForgetLinesToSkip();
}

// What has arrived, up to one receive's worth; empty when nothing had. An
// end of stream is left to the reading, which meets it again: until then
// the request still goes out to a device that only stopped sending.
std::string_view TIdIOHandlerStack::TakeArrived() {
    const sock::Received r = socket_->TakeArrived();
    if (r.error == sock::error::kWouldBlock) return {};
    Check(r.error);
    if (!r.bytes.empty()) BytesCame();
    return r.bytes;
}

void TIdIOHandlerStack::CheckForDisconnect() const {
    if (!Connected()) RaiseConnClosedGracefully();
}

// One wait and one receive. True when bytes were appended or the peer ended
// the stream with bytes still buffered; false when nothing came in time.
bool TIdIOHandlerStack::ReceiveWithin(int timeoutMs) {
    const sock::Received r = socket_->ReceiveWithin(timeoutMs);
    if (r.error == sock::error::kTimedOut) return false;
    Check(r.error);
    if (r.bytes.empty()) {
        MarkClosedByPeer();
        if (input_.Size() == 0) RaiseConnClosedGracefully();
        return true;
    }
    BytesCame();
    input_.Append(r.bytes);
    return true;
}

// Every byte from the device restarts the time after which owed replies
// count as lost.
void TIdIOHandlerStack::BytesCame() { input_.Owed().Heard(MonotonicMilliseconds()); }

void TIdIOHandlerStack::MarkClosedByPeer() {
    closedByPeer_ = true;
    CloseSocket();
}

void TIdIOHandlerStack::CloseSocket() {
    if (!socket_) return;
    socket_->Close();
    socket_.reset();
}
