// A scripted device on a loopback address for tests. It listens as soon as it
// is made; Start() runs the script in a thread of its own on the first
// connection it accepts. It records exactly the bytes it receives, whether
// the client ended the stream, and how many connections it accepted (a
// connection after the first is accepted, counted and closed), and what its
// script has sent. Tests wait on that record (WaitReceived, WaitSent,
// WaitEnded, WaitAccepted, WaitStepsDone, WaitScriptDone) instead of
// sleeping: on loopback, bytes the device has sent are in the client's
// receive queue once the send has returned.
//
// Every step's wait is bounded (kStepLimitMs; kAcceptLimitMs for the first
// connection), so a failing test ends with a failure instead of hanging.
// After the script, the device keeps receiving until the client ends the
// stream or the device is destroyed, and then closes its end.
//
//   FakeDevice dev("127.0.0.1", 0);            // 0: an ephemeral port
//   dev.ReadUntil("\r\n").SendAfter(40, "0").SendAfter(80, "\r\n").Start();
//   ... connect a client to 127.0.0.1:dev.Port() ...
//   EXPECT_TRUE(dev.WaitScriptDone());
//   EXPECT_EQ(dev.Received(), "SDO? 0x44f0,4LF\r\n");
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "IdTCPClient.h"
#include "Socket.h"

class FakeDevice {
public:
    static constexpr int kStepLimitMs = 5000;
    static constexpr int kAcceptLimitMs = 10000;  // a program under Wine may start slowly

    FakeDevice(const std::string& address, std::uint16_t port);
    ~FakeDevice();
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    std::uint16_t Port() const { return port_; }

    // Script steps, run in order; each returns the device for chaining. The
    // two reading steps consume what they waited for, so the next reading
    // step looks at the bytes after it.
    FakeDevice& ExpectBytes(std::size_t count);           // until count more bytes came
    FakeDevice& ReadUntil(std::string_view terminator);   // up to and including it
    FakeDevice& Send(std::string_view bytes);
    FakeDevice& SendAfter(int ms, std::string_view bytes);
    FakeDevice& Drip(std::string_view bytes, int intervalMs);  // one byte per interval
    FakeDevice& Pause(int ms);
    FakeDevice& CloseOrderly();  // ends the stream; keeps receiving (and recording)
    FakeDevice& CloseFully();    // closes without a reset; later bytes from the client are lost
    FakeDevice& Reset();                                  // close with a reset
    FakeDevice& WaitForPeerEnd();                         // until the client ends the stream
    // After the client ended the stream: waits ms and sends one byte. A reset
    // that came after the end makes that send fail (SawReset); a receive
    // would show the end of stream only.
    FakeDevice& ProbeForResetAfter(int ms);
    // Sends count bytes of fill, chunk by chunk, for at most limitMs; stops
    // early when the client closes. FloodSent() tells how far it got, and
    // FloodLargestGapMs() the longest the flood has been without a write.
    FakeDevice& Flood(std::size_t count, char fill, int limitMs);
    // Answers each of the next delaysMs.size() request lines (up to CR LF)
    // with "R<k>" CR LF, k counting from 1, delaysMs[k-1] after request k
    // came, and never before the answer to the request before it: a device
    // that works on one request at a time and is slow now and then. The
    // first request is waited for firstLimitMs (a program may have much to do
    // before it sends), every later one kStepLimitMs.
    FakeDevice& AnswerNumbered(std::vector<int> delaysMs, int firstLimitMs = kStepLimitMs);
    void Start();

    // True when the script has run to its end within timeoutMs, every step
    // having done what it was told.
    bool WaitScriptDone(int timeoutMs = kStepLimitMs);
    // True when the first count steps of the script have been done within
    // timeoutMs (a step that sends has handed all its bytes to the system).
    bool WaitStepsDone(std::size_t count, int timeoutMs = kStepLimitMs);
    // True when at least count bytes have come in within timeoutMs.
    bool WaitReceived(std::size_t count, int timeoutMs = kStepLimitMs);
    // True when the script's sending steps (Send, SendAfter, Drip,
    // AnswerNumbered) have sent at least count bytes within timeoutMs; a
    // send that the client's window holds back counts what went out so far.
    bool WaitSent(std::size_t count, int timeoutMs = kStepLimitMs);
    // True when the device has ended its side of the stream (CloseOrderly,
    // CloseFully or Reset) within timeoutMs.
    bool WaitEnded(int timeoutMs = kStepLimitMs);
    // True when at least count connections have been accepted within timeoutMs.
    bool WaitAccepted(int count, int timeoutMs = kAcceptLimitMs);

    std::string Received() const;
    std::string Sent() const;
    bool SawEndOfStream() const { return sawEnd_; }
    bool SawReset() const { return sawReset_; }
    int Accepted() const { return accepted_; }
    std::size_t FloodSent() const { return floodSent_; }
    // The longest time from one write of the flood to the next, counting the
    // time since the last one while the flood still runs: a machine under
    // load can hold the device back for longer than the client waits for
    // quiet, and a test can tell so from this record.
    std::int64_t FloodLargestGapMs() const;
    // The same for the parts of each send (Send, SendAfter): the longest time
    // from one part's write to the next part's of the same send.
    std::int64_t SendLargestGapMs() const { return sendLargestGap_; }
    // When the received bytes first reached count (a monotonic time in
    // milliseconds, as MonotonicMilliseconds gives it), or -1 if they have not.
    std::int64_t ReceivedAtMs(std::size_t count) const;
    // When the script's sent bytes first reached count, in the same way.
    std::int64_t SentAtMs(std::size_t count) const;
    // The client's port as the first accepted connection shows it, or 0.
    std::uint16_t PeerPort() const { return peerPort_; }
    // What went wrong in the script (a step that ran out of time, a socket
    // error), or empty.
    std::string Failure() const;

private:
    using Step = std::function<bool()>;  // false: the script stops

    void Run();
    bool AcceptFirst();
    void RunScript();
    void DrainUntilEnd();
    void AcceptOthers(int timeoutMs);
    void CloseClient();
    void NoteAccepted();
    void NoteEnded();
    bool ReceiveSome(int timeoutMs);
    bool WaitFor(const std::function<bool()>& done, const char* what);
    bool AnswerInTurn(const std::vector<int>& delaysMs, int firstLimitMs);
    bool SendAll(std::string_view bytes);
    bool Sleep(int ms);
    bool Fail(std::string what);

    sock::Handle listener_ = sock::kInvalidHandle;
    sock::Handle client_ = sock::kInvalidHandle;
    std::uint16_t port_ = 0;
    std::vector<Step> steps_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> sawEnd_{false};
    std::atomic<bool> sawReset_{false};
    std::atomic<int> accepted_{0};
    std::atomic<std::uint16_t> peerPort_{0};
    std::atomic<std::size_t> floodSent_{0};
    std::atomic<std::int64_t> floodLastWrite_{-1};  // -1: no write yet; -2: the flood is over
    std::atomic<std::int64_t> floodLargestGap_{0};
    std::atomic<std::int64_t> sendLargestGap_{0};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string received_;
    std::vector<std::pair<std::size_t, std::int64_t>> receivedAt_;  // size after each receive, when
    std::string sent_;
    std::vector<std::pair<std::size_t, std::int64_t>> sentAt_;  // size after each send, when
    bool ended_ = false;  // the device ended its side
    std::size_t consumed_ = 0;  // bytes of received_ that reading steps used up
    std::string failure_;
    bool scriptDone_ = false;
    std::size_t stepsDone_ = 0;
};

// A client of the network layer, connected to dev on 127.0.0.1; the script
// is started first unless startScript is false (a device that never accepts).
std::unique_ptr<TIdTCPClient> ConnectClient(FakeDevice& dev, bool startScript = true);
