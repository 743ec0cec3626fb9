// The I/O handler of a TCP connection: it owns the socket and the input
// buffer, writes request lines, and reads reply lines within a deadline. It
// moves bytes and watches the clock; the framing is the line reader's.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "Classes.h"
#include "LineReader.h"
#include "Socket.h"

enum class TIdIPVersion { Id_IPv4 };

class TIdIOHandlerStack : public TComponent {
public:
    static constexpr std::size_t RecvBufferSize = 32768;
    // A reply not come this long after the device was last heard from will
    // not come any more.
    static constexpr int OwedReplyLimitMs = 1000;

    explicit TIdIOHandlerStack(TComponent* owner);
    ~TIdIOHandlerStack() override;

    // Connection settings, handed over by the client before Open.
    String Host;
    std::uint16_t Port = 0;
    String BoundIP;
    std::uint16_t BoundPort = 0;
    bool UseNagle = true;

    void Open();
    void Close();
    bool Connected() const;

    void WriteLn(const String& text);
    // Returns the empty text when no whole line came within timeoutMs; the
    // line still owed is then dropped when it comes.
    String ReadLn(char16_t terminator, int timeoutMs);
    // Drops what is buffered and what the socket holds already.
    void DiscardInput();

    bool ReadLnTimedout() const { return readLnTimedout_; }
    const LineReader& InputBuffer() const { return input_; }

private:
    void CheckForDisconnect() const;
    bool ReceiveWithin(int timeoutMs);
    std::string_view DropAvailable();
    void MarkClosedByPeer();
    void Heard() { lastHeard_ = MonotonicMilliseconds(); }
    void CloseSocket();

    sock::Handle socket_ = sock::kInvalidHandle;
    bool closedByPeer_ = false;
    bool readLnTimedout_ = false;
    std::int64_t lastHeard_ = 0;  // the last reply given up on, or the last bytes that came
    LineReader input_;
    std::vector<char> chunk_;  // one receive's worth, kept for the handler's life
};
