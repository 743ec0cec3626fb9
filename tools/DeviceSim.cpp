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
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <initializer_list>
#include <list>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "DeviceSimLog.h"
#include "DeviceSimRules.h"
#include "DeviceSimScript.h"
#include "DeviceSimStop.h"
#include "IdException.h"
#include "LineReader.h"
#include "Resolver.h"
#include "Socket.h"
#include "SocketTools.h"
#include "SocketWait.h"
#include "SysUtils.h"

namespace {

using namespace devicesim;

// The defaults and figures in this text are plain literals: 8 connections, port 55000, the 30 ms
// before a reset, the 16385 bytes of a long line. Nothing ties them to kDefaultMaxClients, Options
// or the rules that carry them out, so a change there has to be repeated here.
const char kUsage[] =
    "usage: device_sim [--address 127.0.0.1] [--port 55000] [--mode MODE] [--script FILE]\n"
    "                  [--seed N] [--max-seconds N] [--max-clients N | --single-client]\n"
    "                  [--idle-seconds N]\n"
    "\n"
    "Simulates the measuring device on a 127.0.0.0/8 address (no other is accepted).\n"
    "Its commands and replies are described in docs/protocol.md; each reply ends with CR LF.\n"
    "Each option may be given once.\n"
    "\n"
    "Readings: the device's quantity starts at 12.3456 and takes a small random step\n"
    "(normal, standard deviation 0.002) at each reading, shared by all connections, so\n"
    "readings wander slowly. Zeroing takes the quantity as it stands as the new zero:\n"
    "later readings are relative to it, near 0.0000 at first.\n"
    "--seed N          start the random steps from N (0 to 4294967295), so that a run\n"
    "                  gives the same readings in the same order of requests\n"
    "                  (default: a new seed each run)\n"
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
    "A connection serves its requests one after the other: while an answer waits, the\n"
    "next request waits its turn.\n"
    "\n"
    "--script FILE     a JSON array: its n-th entry answers the n-th request of each\n"
    "                  connection; later requests get the answer of MODE. An entry is an\n"
    "                  object of these members, all optional:\n"
    "                    \"reply\": \"text\"    the text, then CR LF\n"
    "                    \"raw\": \"30 0d 0a\"  exactly these bytes (hex pairs), nothing added\n"
    "                    \"delay_ms\": N      wait N ms (0 to 600000) first\n"
    "                    \"action\": \"silent\" | \"close\" | \"reset\"\n"
    "                                       no answer; end the connection in order; reset it\n"
    "                    \"then\": {...}      a further write, its delay_ms counted from the\n"
    "                                       write before: an entry of the same form\n"
    "                  With none of reply, raw and action, the entry sends the device's own\n"
    "                  reply. An action goes with delay_ms only. For example:\n"
    "                    [{\"action\": \"silent\"}, {\"delay_ms\": 150},\n"
    "                     {\"reply\": \"R3\", \"then\": {\"delay_ms\": 50, \"reply\": \"X3\"}}]\n"
    "                  A file that cannot be read or is not such an array stops the\n"
    "                  simulator before it listens, with status 2.\n"
    "\n"
    "--max-seconds N   stop after N seconds, whatever is waiting (default: run until stopped)\n"
    "--max-clients N   serve up to N connections at once, each on its own (default 8)\n"
    "--single-client   serve one connection at a time, as many devices do\n"
    "                  A connection beyond the limit is accepted and ended in order at\n"
    "                  once, with a log line, so that its client sees the end at once\n"
    "                  instead of hanging in the listen queue: an orderly end of stream\n"
    "                  before any reply, never a reset (Sorvin shows \"Die Verbindung wurde\n"
    "                  erfolgreich geschlossen.\"), with --single-client as past --max-clients\n"
    "--idle-seconds N  close a connection when nothing was received or sent for N seconds\n"
    "                  (default: off)\n"
    "\n"
    "SIGTERM and SIGINT (Ctrl+C) end the simulator in order: open connections are\n"
    "closed, the log is written whole, the status is 0.\n"
    "The log goes to standard output, a line per event; lines that cannot be written\n"
    "at once are dropped and counted, so an unread output never holds up a reply.\n";

constexpr int kDefaultMaxClients = 8;
constexpr int kListenBacklog = 16;
constexpr int kStopCheckMs = 100;  // how often waits look for a stop request, and the
                                   // accept loop reaps finished connections
constexpr int kDrainAtStopMs = 300;  // how long a connection closed at the stop takes input
constexpr int kDrainRefusedMs = 1000;  // how long a refused connection takes input
// Each of these holds a thread of its own, so this bounds the threads that refused clients can tie
// up as well.
constexpr std::size_t kMaxRefusing = 64;  // refused connections still taking input, at most
// How long FinishLog lets the log write its last lines before main gives up on the output and ends
// the process at once.
constexpr int kLogFinishMs = 1000;

// ParseArguments overwrites only what the command line names, so the initial values here are the
// defaults.
struct Options {
    std::string address = "127.0.0.1";
    unsigned port = 55000;
    Behaviour behaviour;
    Script script;
    // Drawn once for each newly made Options; copies, such as the Simulator's options_, keep the
    // number drawn.
    std::uint32_t seed = std::random_device{}();
    long maxSeconds = 0;  // 0: no limit
    int maxClients = kDefaultMaxClients;
    long idleSeconds = 0;  // 0: off
};

// Does not return, so the code after a failed check may take the value as good: ParseArguments
// dereferences the parsed mode right after it, and Run the parsed address.
[[noreturn]] void Usage(int status, const std::string& problem = {}) {
    if (!problem.empty()) std::fprintf(stderr, "device_sim: %s\n\n", problem.c_str());
    std::fputs(kUsage, status == 0 ? stdout : stderr);
    std::exit(status);
}

// A script that cannot be used: one line naming the file and the entry.
[[noreturn]] void ScriptUsage(const std::string& path, const std::string& problem) {
    std::fprintf(stderr, "device_sim: --script %s: %s\n", path.c_str(), problem.c_str());
    std::exit(2);
}

// A number too large for long long comes back from strtoll as the largest one, which is above
// every high used here, so the range check refuses it too. Trailing characters are refused through
// end: "80x" stops at the x.
long long NumberOrUsage(const std::string& option, const char* text, long long low,
                        long long high) {
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    // The test for an empty text is needed because strtoll turns "" into 0 with end at the
    // terminator, which would pass as a good value where low is 0, as for --seed.
    if (*text == '\0' || *end != '\0' || value < low || value > high) Usage(2, "bad " + option);
    return value;
}

// Runs while the arguments are parsed, before any socket exists, so a bad script ends the program
// without a client ever having connected.
Script ScriptOrUsage(const std::string& path) {
    std::error_code error;
    std::ifstream file;
    // The error_code overload makes a missing path count as "not a regular file" instead of
    // throwing. A directory is never opened, since some platforms let that succeed and fail only
    // at the read; the stream stays closed and the check below reports it.
    if (std::filesystem::is_regular_file(path, error)) file.open(path, std::ios::binary);
    std::string text;
    if (file) text.assign(std::istreambuf_iterator<char>(file), {});
    if (!file.is_open() || file.bad()) ScriptUsage(path, "cannot be read");
    try {
        return ParseScript(text);
    } catch (const ScriptError& e) {
        ScriptUsage(path, e.what());
    }
}

// An option's value is the next argument whatever it looks like, so "--script --seed" names a file
// called --seed. The value is fetched before the name is compared: "--foo" as the last argument is
// reported as lacking a value, "--foo 1" as unknown.
Options ParseArguments(int argc, char** argv) {
    Options options;
    std::set<std::string> given;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") Usage(0);
        if (!given.insert(arg).second) Usage(2, arg + " given twice");
        // Looked at after each option is recorded, so the pair is refused in either order, as soon
        // as the second one turns up.
        if (given.count("--single-client") && given.count("--max-clients"))
            Usage(2, "--single-client and --max-clients exclude each other");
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
        } else if (arg == "--script") {
            options.script = ScriptOrUsage(value);
        } else if (arg == "--seed") {
            options.seed = static_cast<std::uint32_t>(NumberOrUsage(arg, value, 0, 4294967295LL));
        } else if (arg == "--max-seconds") {
            options.maxSeconds = static_cast<long>(NumberOrUsage(arg, value, 1, 86400L * 365));
        } else if (arg == "--max-clients") {
            options.maxClients = static_cast<int>(NumberOrUsage(arg, value, 1, 256));
        } else if (arg == "--idle-seconds") {
            options.idleSeconds = static_cast<long>(NumberOrUsage(arg, value, 1, 86400L * 365));
        } else {
            Usage(2, "unknown option " + arg);
        }
    }
    return options;
}

// Run accepts connections on the main thread and gives each one its own thread, which runs Serve.
// Those threads share options_, device_, log_ and endMs_, while the two lists and connectionsMade_
// are touched by the main thread alone and so need no lock.
class Simulator {
public:
    explicit Simulator(const Options& options)
        : options_(options),
          device_(options.behaviour.mode == Mode::ZeroingFails, options.seed),
          endMs_(options.maxSeconds > 0 ? startedMs_ + options.maxSeconds * 1000
                                        : ConnectionClock::kNoLimit) {}

    int Run();
    // Writes the log's last lines; false when its output takes nothing.
    bool FinishLog() { return log_.Finish(kLogFinishMs); }

private:
    // The main thread makes, joins and erases it; the connection's own thread only sets done, as
    // its last act, to say that a join will not hold up the accept loop.
    struct Connection {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void Note(const std::string& text);
    // A line about connection number (counted from 1 since the start).
    void Note(int number, std::initializer_list<std::string_view> parts);
    // The limit is tested first because kNoLimit is a marker and not a time to compare the clock
    // with.
    bool TimeIsUp() const {
        return endMs_ != ConnectionClock::kNoLimit && MonotonicMilliseconds() >= endMs_;
    }
    void AcceptOne(sock::Handle listener);
    void ReapFinished();
    void Serve(sock::Handle client, int number);
    bool Wait(sock::Handle client, simwait::Ready what, ConnectionClock& clock, int number);
    bool Respond(sock::Handle client, const std::string& request, std::uint64_t requestNumber,
                 ConnectionClock& clock, int number);
    bool Carry(sock::Handle client, const Step& step, ConnectionClock& clock, int number);
    void EndInOrder(sock::Handle client, int limitMs);
    void Refuse(sock::Handle client, int number);
    bool SendAll(sock::Handle client, const std::string& bytes, ConnectionClock& clock, int number);
    bool SleepFor(int ms);
    void DrainUntilEnd(sock::Handle client, ConnectionClock& clock, int number);
    std::string_view ReceiveNext(sock::Handle client, std::span<char> chunk,
                                 ConnectionClock& clock, int number);

    Options options_;
    Device device_;
    Log log_;
    // Must stay declared before endMs_: members are initialised in the order of their declaration,
    // and the constructor computes endMs_ from this value.
    const std::int64_t startedMs_ = MonotonicMilliseconds();
    const std::int64_t endMs_;
    // A list, because each thread keeps a reference to its own entry: adding or erasing others
    // leaves that entry where it is, while a vector could move it.
    std::list<Connection> connections_;
    std::list<Connection> refusing_;  // refused, taking the client's last bytes
    // Counts refused connections too, so numbers in the log are never used twice: with
    // --single-client, a second client arriving while #1 is open is refused as #2, and the next
    // one is #3.
    int connectionsMade_ = 0;
};

// The time is counted from the simulator's start, in seconds with three decimals and padded to
// eight places: 1234 ms gives "   1.234 s  " before the text.
void Simulator::Note(const std::string& text) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%8.3f s  ",
                  (MonotonicMilliseconds() - startedMs_) / 1000.0);
    std::string line = stamp;
    line += text;
    log_.Line(std::move(line));
}

// The views may point into temporaries such as a std::to_string result, as those live until the
// call is over; the parts are copied into text here and must not be kept.
void Simulator::Note(int number, std::initializer_list<std::string_view> parts) {
    std::string text = "#";
    text += std::to_string(number);
    for (const std::string_view part : parts) text += part;
    Note(text);
}

// Waits until the socket is ready, the connection's time is up (false, with
// a log line), the simulator is asked to stop (false) or the wait fails
// (false).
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
        if (simstop::Requested()) return false;
        // The wait is cut into slices so that a stop request is seen soon even on a quiet socket.
        // With 250 ms left it waits 100, 100 and 50 ms, and the next turn finds the limit reached.
        std::int64_t left = clock.MsLeft(now);
        if (left == ConnectionClock::kNoLimit || left > kStopCheckMs) left = kStopCheckMs;
        const int err = simwait::WaitFor(client, what, static_cast<int>(left));
        if (err == 0) return true;
        // Only a timed-out slice goes round again; any other error means the socket is of no more
        // use.
        if (err != sock::error::kTimedOut) return false;
    }
}

// The send is tried first and Wait is called only when the socket takes nothing, so a short reply
// normally goes out without a look at the limits. A send may take part of the bytes; the loop goes
// on from there, and each part taken counts as activity for the idle limit.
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

// Sleeps ms, or until the run's end or a stop request; false when one of
// them came first.
bool Simulator::SleepFor(int ms) {
    // Moving the deadline to the run's end keeps a long delay from outlasting it: a wait of 600000
    // ms with 2 s of the run left ends after 2 s and returns false, and Carry then sends nothing.
    std::int64_t until = MonotonicMilliseconds() + ms;
    if (endMs_ != ConnectionClock::kNoLimit && endMs_ < until) until = endMs_;
    // The stop request is tested first, so left is assigned only when the loop may go on, and read
    // only after that.
    for (std::int64_t left; !simstop::Requested() && (left = until - MonotonicMilliseconds()) > 0;)
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min<std::int64_t>(left, kStopCheckMs)));
    return !TimeIsUp() && !simstop::Requested();
}

// False when the connection is to end here.
bool Simulator::Respond(sock::Handle client, const std::string& request,
                        std::uint64_t requestNumber, ConnectionClock& clock, int number) {
    const Answer answer =
        PlanAnswer(options_.behaviour, options_.script, device_.Reply(request), requestNumber);
    // Logged before the steps are carried out, so for a delayed answer the line shows when the
    // request was taken up, not when the bytes left.
    Note(number, {" \"", Printable(request), "\" -> ", Describe(answer)});
    for (const Step& step : answer) {
        if (!Carry(client, step, clock, number)) return false;
    }
    return true;
}

// One step of an answer; false when the connection is to end here.
bool Simulator::Carry(sock::Handle client, const Step& step, ConnectionClock& clock, int number) {
    // SleepFor does not look at the socket, so a client that leaves during the delay is noticed
    // only at the send or the next receive. The idle limit is not looked at during the delay
    // either.
    if (step.delayMs > 0 && !SleepFor(step.delayMs)) return false;
    if (!step.wire.empty() && !SendAll(client, step.wire, clock, number)) return false;
    switch (step.then) {
    case Step::Then::CloseInOrder:
        // Only the sending side ends here; the receiving side stays open for DrainUntilEnd.
        sock::ShutdownSend(client);
        DrainUntilEnd(client, clock, number);
        return false;
    case Step::Then::Reset:
        // This only marks the socket: the reset goes out when the thread started in AcceptOne
        // closes it.
        sock::SetResetOnClose(client);
        return false;
    case Step::Then::Stay: break;
    }
    return true;
}

// The end of stream to the client, then what it still sends until its own
// end, for at most limitMs, so that the close sends no reset: at a stop
// request and to a refused client.
void Simulator::EndInOrder(sock::Handle client, int limitMs) {
    sock::ShutdownSend(client);
    const std::int64_t until = MonotonicMilliseconds() + limitMs;
    char chunk[4096];
    for (std::int64_t left; (left = until - MonotonicMilliseconds()) > 0;) {
        if (simwait::WaitFor(client, simwait::Ready::ToReceive, static_cast<int>(left)) != 0) break;
        const sock::Result r = sock::Receive(client, chunk, sizeof chunk);
        if (r.error == sock::error::kWouldBlock) continue;
        if (!r.ok() || r.value == 0) break;
    }
}

// After its own end of stream the device still takes what the client sends,
// so that closing its socket later sends no reset.
void Simulator::DrainUntilEnd(sock::Handle client, ConnectionClock& clock, int number) {
    char chunk[4096];
    // Runs until the client ends its side or Wait gives up, so without --idle-seconds and
    // --max-seconds a client may keep this connection, and its place under the limit, for as long
    // as it likes.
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
        // Readiness is only a hint: the socket may have nothing to give after all, and then the
        // wait starts again instead of ending the connection.
        if (r.error == sock::error::kWouldBlock) continue;
        if (!r.ok() || r.value == 0) return {};
        clock.Heard(MonotonicMilliseconds());
        return std::string_view(chunk.data(), static_cast<std::size_t>(r.value));
    }
    return {};
}

// Cuts the stream into lines and answers them one by one, so a request that arrives during an
// answer stays in the socket or in input until its turn. It leaves closing the socket to its
// caller on every path.
void Simulator::Serve(sock::Handle client, int number) {
    const std::int64_t idleMs =
        options_.idleSeconds > 0 ? options_.idleSeconds * 1000 : ConnectionClock::kNoLimit;
    // The idle time is this connection's own, while endMs_ is the same moment for all of them.
    ConnectionClock clock(MonotonicMilliseconds(), idleMs, endMs_);
    device::LineReader input;
    // Starts anew for each connection and is raised before use, so the first request is number 1;
    // a script's entries and late-every count by it.
    std::uint64_t requests = 0;
    char chunk[4096];
    for (std::string_view bytes; !(bytes = ReceiveNext(client, chunk, clock, number)).empty();) {
        input.Append(bytes);
        try {
            // One receive may bring several requests or part of one: "A\nB\nC" gives two answers
            // now, and C waits for its LF. A last line without LF is not answered when the stream
            // ends.
            while (auto line = input.TakeLine('\n')) {
                if (!Respond(client, *line, ++requests, clock, number)) return;
            }
        } catch (const EIdReadLnMaxLineLengthExceeded&) {
            Note(number, {" request line too long: connection dropped"});
            return;
        }
    }
}

// Called by the main thread only. An entry is erased only after its join, as destroying a
// std::thread that is still joinable ends the program; done was set at the thread's end, so the
// join is short.
void Simulator::ReapFinished() {
    for (std::list<Connection>* list : {&connections_, &refusing_}) {
        for (auto it = list->begin(); it != list->end();) {
            if (it->done) {
                it->thread.join();
                it = list->erase(it);
            } else {
                ++it;
            }
        }
    }
}

// A connection beyond the limit ends in order before any reply: the client
// sees the end of stream, and not a reset, even when its request is already
// here (closing with it unread would send one). Should refused connections
// pile up beyond kMaxRefusing, one is closed at once instead.
void Simulator::Refuse(sock::Handle client, int number) {
    Note(number, {" refused: ", std::to_string(connections_.size()),
                  " connection(s) open already, the limit"});
    if (refusing_.size() >= kMaxRefusing) {
        sock::Close(client);
        return;
    }
    // EndInOrder waits for up to a second, so it gets a thread of its own; done here, it would
    // keep other clients from being accepted.
    simwait::SetNonBlocking(client);
    Connection& connection = refusing_.emplace_back();
    connection.thread = std::thread([this, &connection, client] {
        EndInOrder(client, kDrainRefusedMs);
        sock::Close(client);
        connection.done = true;
    });
}

void Simulator::AcceptOne(sock::Handle listener) {
    const sock::Result client = sock::Accept(listener);
    if (!client.ok()) return;
    const int number = ++connectionsMade_;
    // Finished connections leave the list first, so that a client that comes right after another
    // has gone finds the place free. This also keeps the count of refused ones current for Refuse.
    ReapFinished();
    if (static_cast<int>(connections_.size()) >= options_.maxClients) {
        Refuse(client.value, number);
        return;
    }
    simwait::SetNonBlocking(client.value);
    Note(number, {" client connected"});
    Connection& connection = connections_.emplace_back();
    // The handle and number are copied, as this function's locals are gone while the thread runs;
    // the entry is taken by reference, which the list keeps valid until ReapFinished or the
    // simulator's end.
    connection.thread = std::thread([this, &connection, handle = client.value, number] {
        Serve(handle, number);
        // Serve also returns when the client left or the time was up; only a stop request gets the
        // extra drain before the close.
        if (simstop::Requested()) {
            EndInOrder(handle, kDrainAtStopMs);
            Note(number, {" the simulator stops: connection closed"});
        }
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
    // Has to come before Bind to take effect. On POSIX systems it lets a restarted simulator take
    // the port while old connections to it still linger.
    sock::SetReuseAddress(listener.value, true);
    // ParseArguments has kept the port within 1 to 65535, so the cast loses nothing.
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
    // Written only after Listen succeeded, so whoever reads the line can connect. It goes straight
    // to log_, not through Note, and so carries no time stamp.
    log_.Line(std::move(listening));
    while (!TimeIsUp() && !simstop::Requested()) {
        std::int64_t slice = kStopCheckMs;
        if (endMs_ != ConnectionClock::kNoLimit)
            slice = std::min(slice, endMs_ - MonotonicMilliseconds());
        // The run's end may pass between the loop's test and this subtraction, leaving no time to
        // wait for.
        if (slice <= 0) break;
        const int ready =
            simwait::WaitFor(listener.value, simwait::Ready::ToReceive, static_cast<int>(slice));
        if (ready == 0) AcceptOne(listener.value);
        // Done on each pass, also when no client came, so ended threads do not pile up while
        // nobody connects.
        ReapFinished();
    }
    // Closed before the joins, so no client is taken in while the last connections end.
    sock::Close(listener.value);
    // Whatever is still listed has not been joined, finished or not, as ReapFinished erases what
    // it joins. The threads use this object, so Run must not return before them; they end by
    // themselves once they see the stop request or the time limit.
    for (Connection& connection : connections_) connection.thread.join();
    for (Connection& connection : refusing_) connection.thread.join();
    // After the joins, so that this is the last line, behind those of the connections.
    if (simstop::Requested()) Note(std::string("stopped by ") + simstop::SignalName());
    else Note("time is up: stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseArguments(argc, argv);
    simstop::Install();
    Simulator simulator(options);
    const int status = simulator.Run();
    // The log's writer may be stuck on an output that nobody reads: then end
    // at once, as flushing the streams at exit would wait for it too.
    if (!simulator.FinishLog()) std::_Exit(status);
    return status;
}
