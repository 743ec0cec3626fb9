// The fake device: a listener on loopback and one thread that accepts, runs
// the script and records what comes in. Bytes are received only inside the
// reading steps, WaitForPeerEnd and after the script; each receive waits a
// short slice, so a stop request is seen within a few tens of milliseconds.
#include "FakeDevice.h"

#include "DeviceLink.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "Resolver.h"
#include "SocketTools.h"
#include "SysUtils.h"

namespace {

// Chained calls queue closures in steps_, and the device's thread runs them in order until one
// returns false. That thread alone uses client_ while it runs, and it appends what passes over the
// socket to a record. Tests read the record from their own thread, under mutex_ or through
// atomics, and sleep on changed_ until a count or flag they want is reached. Steps must therefore
// be queued before Start(), and the destructor joins the thread before it closes the sockets.
constexpr int kSliceMs = 20;
// A send larger than this goes out in parts, so that Sent() grows while the
// client's window holds the rest back.
constexpr std::size_t kSendPart = 64 * 1024;

// Turns a non-zero error code into an exception; it serves the constructor, where no script exists
// yet that could record a failure.
void Require(int error, const char* what) {
    if (error != 0) {
        throw std::runtime_error(std::string("fake device: ") + what + " failed, error " +
                                 std::to_string(error));
    }
}

std::uint32_t LoopbackAddress(const std::string& address) {
    const auto parsed = ParseDottedIPv4(String(address.begin(), address.end()));
    if (!parsed || !IsLoopbackIPv4(*parsed))
        throw std::runtime_error("fake device: not a 127.0.0.0/8 address: " + address);
    return *parsed;
}

}  // namespace

FakeDevice::FakeDevice(const std::string& address, std::uint16_t port) {
    const std::uint32_t local = LoopbackAddress(address);
    Require(sock::Initialize(), "socket start-up");
    const sock::Result made = sock::OpenTcp();
    Require(made.error, "socket");
    listener_ = made.value;
    sock::SetReuseAddress(listener_, true);
    sock::Endpoint bound{local, port};
    // Gives the first non-zero error of the three calls, so one clean-up covers them all.
    // LocalEndpoint overwrites bound, which turns a requested port 0 into the port the system
    // chose.
    const int err = [&] {
        if (int e = sock::Bind(listener_, bound)) return e;
        if (int e = sock::Listen(listener_, 8)) return e;
        return sock::LocalEndpoint(listener_, bound);
    }();
    if (err != 0) {
        // A constructor that throws gets no destructor call, so the listener is closed here before
        // Require throws.
        sock::Close(listener_);
        Require(err, "listen");
    }
    port_ = bound.port;
}

FakeDevice::~FakeDevice() {
    // The order matters: the thread uses both sockets until it has seen stop_ and been joined. A
    // device that was never started has no thread to join.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    CloseClient();
    sock::Close(listener_);
}

FakeDevice& FakeDevice::ExpectBytes(std::size_t count) {
    steps_.push_back([this, count] {
        return WaitFor(
            [&] {
                // Only bytes no earlier reading step used count: with 10 received and 6 consumed,
                // a count of 4 passes and moves consumed_ to 10, while 5 waits for more.
                if (received_.size() - consumed_ < count) return false;
                consumed_ += count;
                return true;
            },
            "ExpectBytes");
    });
    return *this;
}

FakeDevice& FakeDevice::ReadUntil(std::string_view terminator) {
    // The terminator is copied because the step runs later, when the caller's view may no longer
    // be valid.
    steps_.push_back([this, t = std::string(terminator)] {
        return WaitFor(
            [&] {
                // The search restarts at consumed_ each time, so a terminator split over two
                // receives is still found. Bytes after it stay for the next reading step.
                const std::size_t at = received_.find(t, consumed_);
                if (at == std::string::npos) return false;
                consumed_ = at + t.size();
                return true;
            },
            "ReadUntil");
    });
    return *this;
}

FakeDevice& FakeDevice::Send(std::string_view bytes) {
    steps_.push_back([this, b = std::string(bytes)] { return SendAll(b); });
    return *this;
}

// One step, so that WaitStepsDone counts it once.
FakeDevice& FakeDevice::SendAfter(int ms, std::string_view bytes) {
    steps_.push_back([this, ms, b = std::string(bytes)] { return Sleep(ms) && SendAll(b); });
    return *this;
}

FakeDevice& FakeDevice::Drip(std::string_view bytes, int intervalMs) {
    // Each byte is a step of its own, so three bytes count as three in WaitStepsDone and an empty
    // string adds none.
    for (const char byte : bytes) SendAfter(intervalMs, std::string_view(&byte, 1));
    return *this;
}

FakeDevice& FakeDevice::Pause(int ms) {
    steps_.push_back([this, ms] { return Sleep(ms); });
    return *this;
}

FakeDevice& FakeDevice::CloseOrderly() {
    steps_.push_back([this] {
        // Only the sending half is shut down; client_ stays open, so later reading steps and
        // DrainUntilEnd can still receive.
        if (int err = sock::ShutdownSend(client_)) return Fail("shutdown: " + std::to_string(err));
        NoteEnded();
        return true;
    });
    return *this;
}

FakeDevice& FakeDevice::CloseFully() {
    steps_.push_back([this] {
        // This leaves client_ invalid: a later reading step fails unless its bytes are already
        // recorded, and the drain after the script is skipped.
        CloseClient();
        NoteEnded();
        return true;
    });
    return *this;
}

// With the linger time 0 the close sends a reset; whatever the client sends
// afterwards is lost.
FakeDevice& FakeDevice::Reset() {
    steps_.push_back([this] {
        // Must come before the close, since it sets an option of the still open socket.
        sock::SetResetOnClose(client_);
        CloseClient();
        NoteEnded();
        return true;
    });
    return *this;
}

FakeDevice& FakeDevice::WaitForPeerEnd() {
    // WaitFor tests the condition before it treats the end of the stream as a failure, so here
    // that end is a success.
    steps_.push_back([this] { return WaitFor([&] { return sawEnd_.load(); }, "WaitForPeerEnd"); });
    return *this;
}

FakeDevice& FakeDevice::ProbeForResetAfter(int ms) {
    steps_.push_back([this, ms] {
        if (!Sleep(ms)) return false;
        // The step succeeds whether or not the send does; the result shows only in sawReset_. The
        // byte bypasses SendAll, so Sent() does not include it.
        if (!sock::Send(client_, "?", 1).ok()) sawReset_ = true;
        return true;
    });
    return *this;
}

FakeDevice& FakeDevice::Flood(std::size_t count, char fill, int limitMs) {
    // Running out of time or losing the client does not fail the step, so a test has to check
    // FloodSent(). These bytes are not added to sent_, and WaitSent does not see them.
    steps_.push_back([this, count, fill, limitMs] {
        const std::string chunk(64 * 1024, fill);
        const std::int64_t until = MonotonicMilliseconds() + limitMs;
        while (!stop_ && floodSent_ < count && MonotonicMilliseconds() < until) {
            const std::size_t size = std::min(chunk.size(), count - floodSent_);
            const sock::Result r = sock::Send(client_, chunk.data(), size);
            if (!r.ok()) break;  // the client has gone: the flood is over
            floodSent_ += static_cast<std::size_t>(r.value);
            const std::int64_t now = MonotonicMilliseconds();
            const std::int64_t last = floodLastWrite_;
            // The first write has no predecessor (last is -1) and so records no gap.
            if (last >= 0) floodLargestGap_ = std::max<std::int64_t>(floodLargestGap_, now - last);
            floodLastWrite_ = now;
        }
        // From here FloodLargestGapMs stops counting the time since the last write; otherwise the
        // gap would keep growing after the flood.
        floodLastWrite_ = -2;
        return true;
    });
    return *this;
}

FakeDevice& FakeDevice::AnswerNumbered(std::vector<int> delaysMs, int firstLimitMs) {
    steps_.push_back(
        [this, d = std::move(delaysMs), firstLimitMs] { return AnswerInTurn(d, firstLimitMs); });
    return *this;
}

// To be called once: assigning to a std::thread that is still joinable terminates the program.
void FakeDevice::Start() { thread_ = std::thread([this] { Run(); }); }

bool FakeDevice::WaitScriptDone(int timeoutMs) {
    std::unique_lock lock(mutex_);
    // A failure also ends the wait, so a broken script is reported at once and not after the full
    // timeout.
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return scriptDone_ || !failure_.empty(); });
    // RunScript sets scriptDone_ even after a failed step, so failure_ has to be tested too. A
    // receive error in the drain after the script also makes later calls false.
    return scriptDone_ && failure_.empty();
}

bool FakeDevice::WaitStepsDone(std::size_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    // Unlike WaitScriptDone, this wait and the ones below ignore failure_: after a failed script
    // they use up their whole timeout.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return stepsDone_ >= count; });
}

bool FakeDevice::WaitReceived(std::size_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return received_.size() >= count; });
}

bool FakeDevice::WaitSent(std::size_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return sent_.size() >= count; });
}

bool FakeDevice::WaitEnded(int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return ended_; });
}

bool FakeDevice::WaitAccepted(int count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return accepted_ >= count; });
}

std::int64_t FakeDevice::FloodLargestGapMs() const {
    // Read before the largest gap, because the flood stores the gap first and the write time
    // second. A gap closed between the two reads is then still covered by the time since last.
    // With last at 1000, largest 30 and the clock at 1200, the result is 200.
    const std::int64_t last = floodLastWrite_;
    const std::int64_t largest = floodLargestGap_;
    return last >= 0 ? std::max(largest, MonotonicMilliseconds() - last) : largest;
}

std::int64_t FakeDevice::ReceivedAtMs(std::size_t count) const {
    std::lock_guard lock(mutex_);
    // Sizes are running totals in rising order, so the first entry that reaches count is the right
    // one. Receives of 4 and 6 bytes give entries 4 and 10: count 5 finds the second, count 11
    // gives -1.
    for (const auto& [size, at] : receivedAt_)
        if (size >= count) return at;
    return -1;
}

std::int64_t FakeDevice::SentAtMs(std::size_t count) const {
    std::lock_guard lock(mutex_);
    for (const auto& [size, at] : sentAt_)
        if (size >= count) return at;
    return -1;
}

std::string FakeDevice::Sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

std::string FakeDevice::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::string FakeDevice::Failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void FakeDevice::Run() {
    // Without a first connection the script is skipped and scriptDone_ stays false. In both cases
    // the thread goes on accepting and counting connections until it is stopped.
    if (AcceptFirst()) {
        RunScript();
        DrainUntilEnd();
        CloseClient();
    }
    while (!stop_) AcceptOthers(kSliceMs);
}

bool FakeDevice::AcceptFirst() {
    const std::int64_t deadline = MonotonicMilliseconds() + kAcceptLimitMs;
    while (!stop_ && MonotonicMilliseconds() < deadline) {
        const sock::Result r = sock::AcceptWithin(listener_, kSliceMs);
        if (r.ok()) {
            client_ = r.value;
            sock::Endpoint peer;
            // The port is stored before the connection is counted, so a test woken by
            // WaitAccepted(1) can already read PeerPort().
            if (sock::PeerEndpoint(client_, peer) == 0) peerPort_ = peer.port;
            NoteAccepted();
            return true;
        }
        // A time-out only means that this slice was empty; any other error ends the attempt.
        if (r.error != sock::error::kTimedOut) return Fail("accept: " + std::to_string(r.error));
    }
    return Fail("no connection came");
}

void FakeDevice::RunScript() {
    for (const Step& step : steps_) {
        // A step that fails or is stopped is not counted in stepsDone_, and the steps after it do
        // not run.
        if (stop_ || !step()) break;
        {
            std::lock_guard lock(mutex_);
            ++stepsDone_;
        }
        changed_.notify_all();
    }
    {
        std::lock_guard lock(mutex_);
        scriptDone_ = true;
    }
    changed_.notify_all();
}

// Records what the client sends after the script until it ends the stream.
void FakeDevice::DrainUntilEnd() {
    while (!stop_ && client_ != sock::kInvalidHandle && !sawEnd_) {
        if (!ReceiveSome(kSliceMs)) return;
        // Waits just 1 ms, so that further connections are counted during the drain without
        // holding up the receiving.
        AcceptOthers(1);
    }
}

void FakeDevice::AcceptOthers(int timeoutMs) {
    const sock::Result r = sock::AcceptWithin(listener_, timeoutMs);
    if (!r.ok()) return;
    // Closed before it is counted, so a test that sees the new count knows the extra connection is
    // already closed.
    sock::Close(r.value);
    NoteAccepted();
}

// Counted under the lock, so that a waiter cannot miss the change.
void FakeDevice::NoteAccepted() {
    {
        std::lock_guard lock(mutex_);
        ++accepted_;
    }
    changed_.notify_all();
}

void FakeDevice::NoteEnded() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

void FakeDevice::CloseClient() {
    if (client_ == sock::kInvalidHandle) return;
    sock::Close(client_);
    // Marking the handle invalid makes a second call harmless; a script step, Run and the
    // destructor may each call this.
    client_ = sock::kInvalidHandle;
}

// One receive of at most timeoutMs; false on a socket error.
bool FakeDevice::ReceiveSome(int timeoutMs) {
    char chunk[4096];
    const sock::Result r = sock::ReceiveWithin(client_, chunk, sizeof chunk, timeoutMs);
    // An empty slice is no error: the callers keep their own deadlines and call again.
    if (r.error == sock::error::kTimedOut) return true;
    // A reset is noted here and then also recorded as a failure by the next line, which ends the
    // script or the drain.
    if (r.error == sock::error::kConnectionReset) sawReset_ = true;
    if (!r.ok()) return Fail("receive: " + std::to_string(r.error));
    // Zero bytes without an error is the client's orderly end of the stream.
    if (r.value == 0) {
        sawEnd_ = true;
    } else {
        std::lock_guard lock(mutex_);
        received_.append(chunk, static_cast<std::size_t>(r.value));
        receivedAt_.emplace_back(received_.size(), MonotonicMilliseconds());
    }
    changed_.notify_all();
    return true;
}

// Receives until done() (called under the lock) holds, within the limit.
bool FakeDevice::WaitFor(const std::function<bool()>& done, const char* what) {
    const std::int64_t deadline = MonotonicMilliseconds() + kStepLimitMs;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            // Tested before the limits, so bytes already recorded satisfy a step even when the
            // client has since ended the stream.
            if (done()) return true;
        }
        if (stop_ || client_ == sock::kInvalidHandle || MonotonicMilliseconds() >= deadline)
            return Fail(std::string(what) + ": not within the limit");
        if (sawEnd_) return Fail(std::string(what) + ": the client ended the stream");
        // The lock is released by now, as it must be: ReceiveSome and Fail take mutex_ themselves.
        if (!ReceiveSome(kSliceMs)) return false;
    }
}

// Requests are noted as they come in, also while an answer is still due,
// so that each answer's delay counts from its own request.
bool FakeDevice::AnswerInTurn(const std::vector<int>& delaysMs, int firstLimitMs) {
    std::vector<std::int64_t> came;  // when each request line was complete
    std::int64_t lastAnswer = 0;
    // Takes every complete line not yet consumed: two lines that arrive in one receive give two
    // entries with nearly the same time. An unfinished line waits for its CR LF.
    const auto noteRequests = [&] {
        std::lock_guard lock(mutex_);
        for (;;) {
            const std::size_t at = received_.find("\r\n", consumed_);
            if (at == std::string::npos) return;
            consumed_ = at + 2;
            came.push_back(MonotonicMilliseconds());
        }
    };
    for (std::size_t k = 0; k < delaysMs.size(); ++k) {
        const std::int64_t limit = MonotonicMilliseconds() + (k == 0 ? firstLimitMs : kStepLimitMs);
        for (noteRequests(); came.size() <= k; noteRequests()) {
            if (stop_ || sawEnd_ || MonotonicMilliseconds() >= limit)
                return Fail("AnswerNumbered: no request");
            if (!ReceiveSome(kSliceMs)) return false;
        }
        // With requests at 1000 and 1010 and delays of 100 and 20, the first answer is due at
        // 1100. The second would be due at 1030 but is held until the first has gone out.
        const std::int64_t due = std::max(came[k] + delaysMs[k], lastAnswer);
        for (std::int64_t left = due - MonotonicMilliseconds(); left > 0;
             left = due - MonotonicMilliseconds()) {
            if (stop_) return false;
            // After the end of the stream a receive returns at once with nothing, and the loop
            // would spin; it sleeps out the remaining time instead.
            if (sawEnd_) {
                if (!Sleep(static_cast<int>(left))) return false;
                continue;
            }
            // The receive is cut to the time left, so that it does not run past the moment the
            // answer is due.
            if (!ReceiveSome(static_cast<int>(std::min<std::int64_t>(left, kSliceMs))))
                return false;
            noteRequests();
        }
        std::string reply = "R";  // built in steps: g++ 12 warns falsely of "R" + a string
        reply += std::to_string(k + 1);
        reply += "\r\n";
        if (!SendAll(reply)) return false;
        lastAnswer = MonotonicMilliseconds();
    }
    return true;
}

bool FakeDevice::SendAll(std::string_view bytes) {
    // Starts anew for each call, so pauses between two sends do not count towards sendLargestGap_.
    std::int64_t last = -1;
    while (!bytes.empty()) {
        const sock::Result r =
            sock::Send(client_, bytes.data(), std::min(bytes.size(), kSendPart));
        if (!r.ok()) return Fail("send: " + std::to_string(r.error));
        {
            std::lock_guard lock(mutex_);
            sent_.append(bytes.data(), static_cast<std::size_t>(r.value));
            const std::int64_t now = MonotonicMilliseconds();
            sentAt_.emplace_back(sent_.size(), now);
            if (last >= 0) sendLargestGap_ = std::max<std::int64_t>(sendLargestGap_, now - last);
            last = now;
        }
        changed_.notify_all();
        // Send may take less than it was offered, so the loop advances by what went out. If each
        // part is taken whole, 150000 bytes go as 65536, 65536 and 18928.
        bytes.remove_prefix(static_cast<std::size_t>(r.value));
    }
    return true;
}

bool FakeDevice::Sleep(int ms) {
    const std::int64_t until = MonotonicMilliseconds() + ms;
    // Sleeps in slices so that a stop is noticed soon. Nothing is received meanwhile: bytes that
    // arrive during a pause get the time of the later receive in receivedAt_.
    while (!stop_ && MonotonicMilliseconds() < until) {
        const auto left = until - MonotonicMilliseconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(left < kSliceMs ? left : kSliceMs));
    }
    return !stop_;
}

bool FakeDevice::Fail(std::string what) {
    {
        std::lock_guard lock(mutex_);
        // Only the first failure is kept, since later ones are often its consequences. The false
        // returned below lets a step fail and stop the script in one statement.
        if (failure_.empty()) failure_ = std::move(what);
    }
    changed_.notify_all();
    return false;
}

std::unique_ptr<TIdTCPClient> ConnectClient(FakeDevice& dev, bool startScript) {
    // Without the script nothing accepts, yet Connect can still succeed, because the system
    // completes connections for a listening socket by itself.
    if (startScript) dev.Start();
    auto client = std::make_unique<TIdTCPClient>(nullptr);
    client->SetHost(u"127.0.0.1");
    client->SetPort(dev.Port());
    client->Connect();
    device::ReplyInput(*client->Socket());
    return client;
}
