// The I/O handler of a TCP connection: a line client with deadlines that
// knows no protocol. It owns the socket and the connection's input buffer,
// hands a line to the system within a limit, reads what has arrived until a
// deadline, and closes in order. How lines are framed, and what a line that
// comes at the wrong time means, is the input buffer's, which the
// connection's owner gives (SetInputBuffer) before the first reading.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ClientSocket.h"
#include "Classes.h"

// What the handler's readings frame lines from. TakeLine may raise (a line
// longer than the buffer allows).
class TIdInputBuffer {
public:
    virtual ~TIdInputBuffer() = default;
    virtual void Append(std::string_view bytes) = 0;
    virtual std::optional<std::string> TakeLine(char terminator) = 0;
    // Append, then TakeLine: a buffer may frame the line straight from
    // bytes, without keeping them first.
    virtual std::optional<std::string> AppendAndTakeLine(std::string_view bytes, char terminator) {
        Append(bytes);
        return TakeLine(terminator);
    }
    virtual std::size_t Size() const = 0;
    virtual std::string_view Bytes() const = 0;
    virtual void Clear() = 0;
};

class TIdIOHandlerStack : public TComponent {
public:
    using Clock = MonotonicClock;

    // A line is handed to the system within this time, or the link fails.
    static constexpr std::chrono::milliseconds kSendLimit{1000};

    explicit TIdIOHandlerStack(TComponent* owner);
    ~TIdIOHandlerStack() override;

    // Connection settings, handed over by the client before Open.
    String Host;
    std::uint16_t Port = 0;
    String BoundIP;
    std::uint16_t BoundPort = 0;
    bool UseNagle = true;
    int ConnectTimeout = 0;  // ms; 0: the system's own limit only

    void Open();
    void Close();
    bool Connected() const { return socket_ && !closedByPeer_; }

    // The bytes of one line, ended as its caller framed it; now: the time
    // as the caller read it last, from which kSendLimit counts.
    void WriteLn(std::string_view line, Clock::time_point now = Clock::now());
    // The first whole line the input buffer frames, reading until the
    // deadline; none when no line was whole by then (ReadLnTimedout). now:
    // the time as the caller read it last.
    std::optional<std::string> ReadLn(char terminator, Clock::time_point deadline,
                                      Clock::time_point now = Clock::now());
    // The time as ReadLn read it last, when it returned: the time its line
    // was taken (the caller's now for a line buffered before it began), or
    // when it gave up.
    Clock::time_point ReadLnEnded() const { return readLnEnded_; }

    // What one look at the socket found: bytes (a view valid until the next
    // call on the handler), nothing, or the peer's end of the stream. Neither
    // touches the input buffer, and an end is left for the reading to meet.
    struct Arrived {
        enum class Kind { Bytes, Nothing, End, Stopped } kind;
        std::string_view bytes;  // Bytes only
    };
    // One wait until the deadline and one receive. With a stop handle (see
    // sock::ClientSocket::ReceiveUntil) the wait also ends, as Stopped, once
    // a stop is asked for.
    Arrived ReadArrived(Clock::time_point deadline, sock::Handle stop = sock::kInvalidHandle);
    // What has arrived, up to one receive's worth, without waiting.
    Arrived TakeArrived();

    bool ReadLnTimedout() const { return readLnTimedout_; }
    // The error of a line that could not be handed over in full, 0 before
    // one: part of it may be out, so every later call on the socket fails
    // with it.
    int WriteError() const { return writeError_; }
    TIdInputBuffer* InputBuffer() const { return input_.get(); }
    void SetInputBuffer(std::unique_ptr<TIdInputBuffer> input) { input_ = std::move(input); }

private:
    void CheckForDisconnect() const;
    static Arrived Classify(const sock::Received& received);
    void MarkClosedByPeer();
    void CloseSocket();

    std::unique_ptr<sock::ClientSocket> socket_;  // while open
    bool closedByPeer_ = false;
    bool readLnTimedout_ = false;
    Clock::time_point readLnEnded_{};
    int writeError_ = 0;
    std::unique_ptr<TIdInputBuffer> input_;
};
