// The I/O handler of a TCP connection: it owns the socket and the reply
// reader, writes request lines, reads reply lines within a deadline, and
// settles the replies still owed before the next request. It moves bytes and
// watches the clock; the framing and the reply state are the reply reader's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ClientSocket.h"
#include "Classes.h"
#include "ReplyReader.h"

class TIdIOHandlerStack : public TComponent {
public:
    static constexpr std::size_t kRecvBufferSize = sock::ClientSocket::kReceiveSize;
    // A reply not come this long after its reading started will not come
    // any more.
    static constexpr int kOwedReplyLimitMs = static_cast<int>(ReplyReader::kOwedForMs);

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
    bool Connected() const;

    void WriteLn(const String& text);
    // The first whole line that comes; the empty text when none came within
    // timeoutMs, and then the line is owed. A reading that raises leaves its
    // line owed too, unless what raised is its reply, a line too long.
    String ReadLn(char16_t terminator, int timeoutMs);
    // Drops what is buffered and what has arrived already, without waiting.
    void DiscardInput();
    // Waits for the replies still owed, dropping what comes, at most until
    // their time is up (ReplyReader::OwedUntil). Returns at once when none
    // is owed.
    void SettleOwedReplies();

    bool ReadLnTimedout() const { return readLnTimedout_; }
    const ReplyReader& InputBuffer() const { return input_; }

private:
    // What one look at the socket found.
    struct Arrived {
        enum class Kind { Bytes, Nothing, End } kind;
        std::string_view bytes;  // Bytes only
    };

    std::optional<std::string> ReadLineWithin(char terminator, std::int64_t deadlineUs);
    void CheckForDisconnect() const;
    Arrived ReceiveUntil(std::int64_t deadlineUs);
    Arrived TakeArrived();
    static Arrived Classify(const sock::Received& received);
    void MarkClosedByPeer();
    void CloseSocket();

    std::unique_ptr<sock::ClientSocket> socket_;  // while open
    bool closedByPeer_ = false;
    bool readLnTimedout_ = false;
    ReplyReader input_;
};
