// The I/O handler of a TCP connection: it owns the socket and the input
// buffer, writes request lines, and reads reply lines within a deadline. It
// moves bytes and watches the clock; the framing is the line reader's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ClientSocket.h"
#include "Classes.h"
#include "LineReader.h"

class TIdIOHandlerStack : public TComponent {
public:
    static constexpr std::size_t kRecvBufferSize = sock::ClientSocket::kReceiveSize;
    // A reply not come this long after the device was last heard from will
    // not come any more.
    static constexpr int kOwedReplyLimitMs = static_cast<int>(OwedReplies::kForgetAfterMs);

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
    // Returns the empty text when no whole line came within timeoutMs; the
    // line still owed is then dropped when it comes. A reading that raises
    // leaves its line owed too, unless the line that raised is its reply.
    String ReadLn(char16_t terminator, int timeoutMs);
    // Drops what is buffered and what has arrived already, without waiting.
    void DiscardInput();

    bool ReadLnTimedout() const { return readLnTimedout_; }
    const LineReader& InputBuffer() const { return input_; }

private:
    std::optional<std::string> ReadLineWithin(char terminator, int timeoutMs);
    void GiveUpReply(int timeoutMs);
    void CheckForDisconnect() const;
    bool ReceiveWithin(int timeoutMs);
    std::string_view TakeArrived();
    void BytesCame();
    void MarkClosedByPeer();
    void CloseSocket();

    std::unique_ptr<sock::ClientSocket> socket_;  // while open
    bool closedByPeer_ = false;
    bool readLnTimedout_ = false;
    LineReader input_;
};
