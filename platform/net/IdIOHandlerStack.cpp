// The I/O handler. Lines go out in full at once; readings wait on the
// monotonic clock, one wait and one receive at a time, so a reading never
// blocks much beyond its deadline. What a reading does not consume stays in
// the input buffer.
#include "IdIOHandlerStack.h"

#include <stdexcept>

#include "IdException.h"
#include "Resolver.h"

namespace {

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
    if (input_) input_->Clear();
    closedByPeer_ = false;
    readLnTimedout_ = false;
    writeError_ = 0;
    socket_ = std::make_unique<sock::ClientSocket>();
    try {
        Check(socket_->Open());
        const std::uint32_t local = BoundIP.empty() ? 0 : DestinationAddress(BoundIP);
        Check(socket_->Bind({local, BoundPort}));
        if (!UseNagle) Check(socket_->SetNoDelay(true));
        Check(socket_->Connect({DestinationAddress(Host), Port},
                               std::chrono::milliseconds(ConnectTimeout)));
    } catch (...) {
        CloseSocket();
        throw;
    }
}

// An orderly end of stream for the peer, nothing else (the socket's Close).
void TIdIOHandlerStack::Close() { CloseSocket(); }

// Handed to the socket within kSendLimit, else the socket error 10060. A
// failed send leaves the link failed: part of a line may be out, so every
// later call raises.
void TIdIOHandlerStack::WriteLn(std::string_view line, Clock::time_point now) {
    CheckForDisconnect();
    writeError_ = socket_->SendAll(line.data(), line.size(), now + kSendLimit);
    Check(writeError_);
}

// A line already buffered is returned without touching the socket. Each
// round waits at most until the deadline; bytes that arrive once it has
// passed stay buffered even when they complete the line. The clock is read
// once per round, after its receive; the caller's reading serves the first.
std::optional<std::string> TIdIOHandlerStack::ReadLn(char terminator, Clock::time_point deadline,
                                                      Clock::time_point now) {
    readLnTimedout_ = false;
    readLnEnded_ = now;
    if (!input_) throw std::logic_error("TIdIOHandlerStack::ReadLn: no input buffer");
    if (auto line = input_->TakeLine(terminator)) return line;
    for (;;) {
        CheckForDisconnect();
        if (now >= deadline) break;
        const Arrived arrived = Classify(socket_->ReceiveUntil(deadline, sock::kInvalidHandle, now));
        now = Clock::now();
        readLnEnded_ = now;
        if (arrived.kind == Arrived::Kind::Nothing) break;
        if (arrived.kind == Arrived::Kind::End) {
            MarkClosedByPeer();
            if (input_->Size() == 0) RaiseConnClosedGracefully();
            if (auto line = input_->TakeLine(terminator)) return line;
            continue;
        }
        if (now >= deadline) {
            input_->Append(arrived.bytes);
            break;
        }
        if (auto line = input_->AppendAndTakeLine(arrived.bytes, terminator)) return line;
    }
    readLnTimedout_ = true;
    return std::nullopt;
}

void TIdIOHandlerStack::CheckForDisconnect() const {
    if (!Connected()) RaiseConnClosedGracefully();
}

// Raises the errors the system reports.
TIdIOHandlerStack::Arrived TIdIOHandlerStack::ReadArrived(Clock::time_point deadline,
                                                           sock::Handle stop) {
    CheckForDisconnect();
    return Classify(socket_->ReceiveUntil(deadline, stop));
}

TIdIOHandlerStack::Arrived TIdIOHandlerStack::TakeArrived() {
    CheckForDisconnect();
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
    case sock::ReceiveState::Stopped:
        return {Arrived::Kind::Stopped, {}};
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
