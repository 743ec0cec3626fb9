// device_sim: a stand-in for the measuring device, for trying the tool and
// its clients and for tests. It listens on a loopback address only and
// answers each request line with one reply line; modes make it misbehave on
// request. The protocol is described in docs/protocol.md; the usage text
// below lists the options. Every wait, sends included, ends by --max-seconds,
// and the log on standard output never holds up a reply.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <list>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "DeviceSimLog.h"
#include "DeviceSimRules.h"
#include "IdException.h"
#include "LineReader.h"
#include "Resolver.h"
#include "Socket.h"
#include "SocketTools.h"
#include "SocketWait.h"
#include "SysUtils.h"

namespace {

using namespace devicesim;

const char kUsage[] =
    "usage: device_sim [--address 127.0.0.1] [--port 55000] [--mode MODE] [--max-seconds N]\n"
    "                  [--max-clients N | --single-client] [--idle-seconds N]\n"
    "\n"
    "Simulates the measuring device on a 127.0.0.0/8 address (no other is accepted).\n"
    "Its commands and replies are described in docs/protocol.md; each reply ends with CR LF.\n"
    "\n"
    "MODE (default normal):\n"
    "  normal           answer as the device does\n"
    "  delay=MS         answer each request MS milliseconds late\n"
    "  late-every=N:MS  answer every N-th request of a connection MS milliseconds late\n"
    "  silent           never answer\n"
    "  cr-only          end each reply with CR alone\n"
    "  two-lines        send a second line after each reply\n"
    "  long-line        answer with a line of 16385 bytes before its LF\n"
    "  high-bytes       put bytes above 0x7F around each reply\n"
    "  close            end the connection in order after the first request, without a reply\n"
    "  reset            reset the connection 30 ms after the first request, without a reply\n"
    "  zeroing-fails    answer zeroing with \"1\"\n"
    "\n"
    "--max-seconds N   stop after N seconds, whatever is waiting (default: run until stopped)\n"
    "--max-clients N   serve up to N connections at once, each on its own (default 8);\n"
    "                  one more is accepted and closed at once, with a log line\n"
    "--single-client   as many devices do: while one connection is open, another is\n"
    "                  refused by accepting it and closing it at once, so that its client\n"
    "                  sees the end at once instead of hanging in the listen queue\n"
    "--idle-seconds N  close a connection when nothing was received or sent for N seconds\n"
    "                  (default: off)\n"
    "\n"
    "The log goes to standard output, a line per event; lines that cannot be written\n"
    "at once are dropped and counted, so an unread output never holds up a reply.\n";

constexpr int kDefaultMaxClients = 8;
constexpr int kListenBacklog = 16;
constexpr int kAcceptSliceMs = 200;  // how often the accept loop reaps finished connections
constexpr int kResetAfterMs = 30;
constexpr int kLogFinishMs = 1000;
constexpr std::int64_t kLongestWaitMs = 60000;  // a wait longer than this is made of several

struct Options {
    std::string address = "127.0.0.1";
    unsigned port = 55000;
    Behaviour behaviour;
    long maxSeconds = 0;  // 0: no limit
    int maxClients = kDefaultMaxClients;
    long idleSeconds = 0;  // 0: off
};

[[noreturn]] void Usage(int status, const std::string& problem = {}) {
    if (!problem.empty()) std::fprintf(stderr, "device_sim: %s\n\n", problem.c_str());
    std::fputs(kUsage, status == 0 ? stdout : stderr);
    std::exit(status);
}

long NumberOrUsage(const std::string& option, const char* text, long low, long high) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value < low || value > high) Usage(2, "bad " + option);
    return value;
}

Options ParseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") Usage(0);
        if (arg == "--single-client") {
            options.maxClients = 1;
            continue;
        }
        if (i + 1 >= argc) Usage(2, "missing value for " + arg);
        const char* value = argv[++i];
        if (arg == "--address") {
            options.address = value;
        } else if (arg == "--port") {
            options.port = static_cast<unsigned>(NumberOrUsage(arg, value, 1, 65535));
        } else if (arg == "--mode") {
            const auto behaviour = ParseMode(value);
            if (!behaviour) Usage(2, std::string("unknown mode ") + value);
            options.behaviour = *behaviour;
        } else if (arg == "--max-seconds") {
            options.maxSeconds = NumberOrUsage(arg, value, 1, 86400L * 365);
        } else if (arg == "--max-clients") {
            options.maxClients = static_cast<int>(NumberOrUsage(arg, value, 1, 256));
        } else if (arg == "--idle-seconds") {
            options.idleSeconds = NumberOrUsage(arg, value, 1, 86400L * 365);
        } else {
            Usage(2, "unknown option " + arg);
        }
    }
    return options;
}

class Simulator {
public:
    explicit Simulator(const Options& options)
        : options_(options),
          device_(options.behaviour.mode == Mode::ZeroingFails),
          endMs_(options.maxSeconds > 0 ? startedMs_ + options.maxSeconds * 1000
                                        : ConnectionClock::kNoLimit) {}

    int Run();
    // Writes the log's last lines; false when its output takes nothing.
    bool FinishLog() { return log_.Finish(kLogFinishMs); }

private:
    struct Connection {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void Note(const std::string& text);
    // A line about connection number (counted from 1 since the start).
    void Note(int number, std::initializer_list<std::string_view> parts);
    bool TimeIsUp() const {
        return endMs_ != ConnectionClock::kNoLimit && MonotonicMilliseconds() >= endMs_;
    }
    void AcceptOne(sock::Handle listener);
    void ReapFinished();
    void Serve(sock::Handle client, int number);
    bool Wait(sock::Handle client, simwait::Ready what, ConnectionClock& clock, int number);
    bool Answer(sock::Handle client, const std::string& request, std::uint64_t requestNumber,
                ConnectionClock& clock, int number);
    bool SendAll(sock::Handle client, const std::string& bytes, ConnectionClock& clock, int number);
    bool SleepFor(int ms);
    void DrainUntilEnd(sock::Handle client, ConnectionClock& clock, int number);
    std::string_view ReceiveNext(sock::Handle client, std::span<char> chunk,
                                 ConnectionClock& clock, int number);

    Options options_;
    Device device_;
    Log log_;
    const std::int64_t startedMs_ = MonotonicMilliseconds();
    const std::int64_t endMs_;
    std::list<Connection> connections_;
    int connectionsMade_ = 0;
};

void Simulator::Note(const std::string& text) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%8.3f s  ",
                  (MonotonicMilliseconds() - startedMs_) / 1000.0);
    std::string line = stamp;
    line += text;
    log_.Line(std::move(line));
}

void Simulator::Note(int number, std::initializer_list<std::string_view> parts) {
    std::string text = "#";
    text += std::to_string(number);
    for (const std::string_view part : parts) text += part;
    Note(text);
}

// Waits until the socket is ready, the connection's time is up (false, with
// a log line) or the wait fails (false).
bool Simulator::Wait(sock::Handle client, simwait::Ready what, ConnectionClock& clock,
                     int number) {
    for (;;) {
        const std::int64_t now = MonotonicMilliseconds();
        switch (clock.Reached(now)) {
        case ConnectionClock::Limit::End:
            Note(number, {" the run's time is up: connection closed"});
            return false;
        case ConnectionClock::Limit::Idle:
            Note(number, {" idle too long: connection closed"});
            return false;
        case ConnectionClock::Limit::None: break;
        }
        std::int64_t left = clock.MsLeft(now);
        if (left == ConnectionClock::kNoLimit || left > kLongestWaitMs) left = kLongestWaitMs;
        const int err = simwait::WaitFor(client, what, static_cast<int>(left));
        if (err == 0) return true;
        if (err != sock::error::kTimedOut) return false;
    }
}

bool Simulator::SendAll(sock::Handle client, const std::string& bytes, ConnectionClock& clock,
                        int number) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const sock::Result r = sock::Send(client, bytes.data() + sent, bytes.size() - sent);
        if (r.ok()) {
            sent += static_cast<std::size_t>(r.value);
            clock.Heard(MonotonicMilliseconds());
        } else if (r.error != sock::error::kWouldBlock ||
                   !Wait(client, simwait::Ready::ToSend, clock, number)) {
            return false;
        }
    }
    return true;
}

// Sleeps ms, or until the run's end; false when the run ended first.
bool Simulator::SleepFor(int ms) {
    std::int64_t until = MonotonicMilliseconds() + ms;
    if (endMs_ != ConnectionClock::kNoLimit && endMs_ < until) until = endMs_;
    std::this_thread::sleep_for(std::chrono::milliseconds(until - MonotonicMilliseconds()));
    return !TimeIsUp();
}

// False when the connection is to end here.
bool Simulator::Answer(sock::Handle client, const std::string& request,
                       std::uint64_t requestNumber, ConnectionClock& clock, int number) {
    const devicesim::Answer answer = PlanAnswer(options_.behaviour, device_.Reply(request),
                                                requestNumber);
    const std::string delay = std::to_string(answer.delayMs);
    Note(number, {" \"", Printable(request), "\" -> \"", Printable(answer.wire), "\"",
                  answer.delayMs > 0 ? " after " : "", answer.delayMs > 0 ? delay : "",
                  answer.delayMs > 0 ? " ms" : ""});
    if (answer.delayMs > 0 && !SleepFor(answer.delayMs)) return false;
    switch (answer.then) {
    case Answer::Then::CloseInOrder:
        sock::ShutdownSend(client);
        DrainUntilEnd(client, clock, number);
        return false;
    case Answer::Then::Reset:
        SleepFor(kResetAfterMs);
        sock::SetResetOnClose(client);
        return false;
    case Answer::Then::Stay: break;
    }
    return SendAll(client, answer.wire, clock, number);
}

// After its own end of stream the device still takes what the client sends,
// so that closing its socket later sends no reset.
void Simulator::DrainUntilEnd(sock::Handle client, ConnectionClock& clock, int number) {
    char chunk[4096];
    for (std::string_view bytes; !(bytes = ReceiveNext(client, chunk, clock, number)).empty();)
        Note(number, {" after the close: ", std::to_string(bytes.size()), " bytes"});
}

// The client's next bytes, as soon as they come and while the connection's
// clock lets it wait; empty when the client ended the stream, the receive
// failed or the time is up.
std::string_view Simulator::ReceiveNext(sock::Handle client, std::span<char> chunk,
                                        ConnectionClock& clock, int number) {
    while (Wait(client, simwait::Ready::ToReceive, clock, number)) {
        const sock::Result r = sock::Receive(client, chunk.data(), chunk.size());
        if (r.error == sock::error::kWouldBlock) continue;
        if (!r.ok() || r.value == 0) return {};
        clock.Heard(MonotonicMilliseconds());
        return std::string_view(chunk.data(), static_cast<std::size_t>(r.value));
    }
    return {};
}

void Simulator::Serve(sock::Handle client, int number) {
    const std::int64_t idleMs =
        options_.idleSeconds > 0 ? options_.idleSeconds * 1000 : ConnectionClock::kNoLimit;
    ConnectionClock clock(MonotonicMilliseconds(), idleMs, endMs_);
    LineReader input;
    std::uint64_t requests = 0;
    char chunk[4096];
    for (std::string_view bytes; !(bytes = ReceiveNext(client, chunk, clock, number)).empty();) {
        input.Append(bytes);
        try {
            while (auto line = input.TakeLine('\n')) {
                if (!Answer(client, *line, ++requests, clock, number)) return;
            }
        } catch (const EIdReadLnMaxLineLengthExceeded&) {
            Note(number, {" request line too long: connection dropped"});
            return;
        }
    }
}

void Simulator::ReapFinished() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (it->done) {
            it->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void Simulator::AcceptOne(sock::Handle listener) {
    const sock::Result client = sock::Accept(listener);
    if (!client.ok()) return;
    const int number = ++connectionsMade_;
    ReapFinished();
    if (static_cast<int>(connections_.size()) >= options_.maxClients) {
        sock::Close(client.value);
        Note(number, {" refused: ", std::to_string(connections_.size()),
                      " connection(s) open already, the limit"});
        return;
    }
    simwait::SetNonBlocking(client.value);
    Note(number, {" client connected"});
    Connection& connection = connections_.emplace_back();
    connection.thread = std::thread([this, &connection, handle = client.value, number] {
        Serve(handle, number);
        sock::Close(handle);
        Note(number, {" client gone"});
        connection.done = true;
    });
}

int Simulator::Run() {
    const auto address = ParseDottedIPv4(String(options_.address.begin(), options_.address.end()));
    if (!address || !IsLoopbackIPv4(*address)) Usage(2, "the address must be in 127.0.0.0/8");
    const sock::Result listener = sock::OpenTcp();
    if (!listener.ok()) return std::fprintf(stderr, "socket: error %d\n", listener.error), 1;
    sock::SetReuseAddress(listener.value, true);
    const sock::Endpoint local{*address, static_cast<std::uint16_t>(options_.port)};
    int err = sock::Bind(listener.value, local);
    if (err == 0) err = sock::Listen(listener.value, kListenBacklog);
    if (err != 0) {
        std::fprintf(stderr, "device_sim: cannot listen on %s:%u, error %d\n",
                     options_.address.c_str(), options_.port, err);
        return 1;
    }
    std::string listening = "device_sim listening on ";
    listening += options_.address;
    listening += ":";
    listening += std::to_string(options_.port);
    log_.Line(std::move(listening));
    while (!TimeIsUp()) {
        std::int64_t slice = kAcceptSliceMs;
        if (endMs_ != ConnectionClock::kNoLimit)
            slice = std::min(slice, endMs_ - MonotonicMilliseconds());
        if (slice <= 0) break;
        const int ready =
            simwait::WaitFor(listener.value, simwait::Ready::ToReceive, static_cast<int>(slice));
        if (ready == 0) AcceptOne(listener.value);
        ReapFinished();
    }
    sock::Close(listener.value);
    for (Connection& connection : connections_) connection.thread.join();
    Note("time is up: stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseArguments(argc, argv);
    Simulator simulator(options);
    const int status = simulator.Run();
    // The log's writer may be stuck on an output that nobody reads: then end
    // at once, as flushing the streams at exit would wait for it too.
    if (!simulator.FinishLog()) std::_Exit(status);
    return status;
}
