// device_sim: a stand-in for the measuring device, for trying the tool and
// for tests. It listens on a loopback address only, serves one client at a
// time and answers each request line with one reply line ended by CR LF:
//   SDO? 0x44f0,4LF     the measured value, a slowly drifting reading
//   SDO 0x4410,4,0LF    zeroing: "0" (success); the reading starts again near 0
//   anything else       "E1"
// A mode makes it misbehave on request (see the usage text). It prints one
// line per request to standard output.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "IdException.h"
#include "LineReader.h"
#include "Resolver.h"
#include "Socket.h"

namespace {

// Control runs from the parsed options into an accept loop, which hands each client to a receive
// loop that cuts the byte stream into lines and answers them one by one. The answer step first
// computes the device's own reply, then lets the mode alter, delay or suppress it. A false return
// travels back up and makes the accept loop close the socket. The sensor and the start time belong
// to the simulator, not to a connection, so zeroing and drift carry over to the next client.
// Socket waits last 200 ms at a time so that the time limit is noticed while nothing arrives.
const char kUsage[] =
    "usage: device_sim [--address 127.0.0.1] [--port 55000] [--mode MODE] [--max-seconds N]\n"
    "\n"
    "Simulates the measuring device on a 127.0.0.0/8 address (no other is accepted).\n"
    "Requests: \"SDO? 0x44f0,4LF\" gives a measured value, \"SDO 0x4410,4,0LF\" gives \"0\",\n"
    "anything else \"E1\"; each reply ends with CR LF.\n"
    "\n"
    "MODE (default normal):\n"
    "  normal         answer as above\n"
    "  delay=MS       answer each request MS milliseconds late\n"
    "  silent         never answer\n"
    "  cr-only        end each reply with CR alone\n"
    "  two-lines      send a second line after each reply\n"
    "  long-line      answer with a line of 16385 bytes before its LF\n"
    "  high-bytes     put bytes above 0x7F around each reply\n"
    "  close          end the connection in order after the first request, without a reply\n"
    "  reset          reset the connection 30 ms after the first request, without a reply\n"
    "  zeroing-fails  answer zeroing with \"1\"\n"
    "\n"
    "--max-seconds N  stop after N seconds (default: run until stopped)\n";

// The letters L and F are part of the request text and are compared literally; the newline that
// ends the line is a separate byte.
const char kMeasure[] = "SDO? 0x44f0,4LF";
const char kZeroing[] = "SDO 0x4410,4,0LF";

enum class Mode { Normal, Delay, Silent, CrOnly, TwoLines, LongLine, HighBytes, Close, Reset,
                  ZeroingFails };

struct Options {
    std::string address = "127.0.0.1";
    unsigned port = 55000;
    Mode mode = Mode::Normal;
    int delayMs = 0;
    int maxSeconds = 0;  // 0: no limit
};

// Callers rely on this not returning: after a failed check they carry on without a return of their
// own. Help asked for goes to stdout with status 0, a mistake to stderr with status 2.
[[noreturn]] void Usage(int status, const char* problem = nullptr) {
    if (problem) std::fprintf(stderr, "device_sim: %s\n\n", problem);
    std::fputs(kUsage, status == 0 ? stdout : stderr);
    std::exit(status);
}

// Leaves options untouched when it returns false. The delay mode is missing from the table because
// it carries a number and needs parsing of its own.
bool ParseMode(const std::string& text, Options& options) {
    static const std::pair<const char*, Mode> names[] = {
        {"normal", Mode::Normal},        {"silent", Mode::Silent},
        {"cr-only", Mode::CrOnly},       {"two-lines", Mode::TwoLines},
        {"long-line", Mode::LongLine},   {"high-bytes", Mode::HighBytes},
        {"close", Mode::Close},          {"reset", Mode::Reset},
        {"zeroing-fails", Mode::ZeroingFails},
    };
    for (const auto& [name, mode] : names) {
        if (text == name) {
            options.mode = mode;
            return true;
        }
    }
    if (text.rfind("delay=", 0) != 0) return false;
    char* end = nullptr;
    const long ms = std::strtol(text.c_str() + 6, &end, 10);
    // "delay=250" gives 250. "delay=" is refused because no digit was consumed, "delay=5x" because
    // parsing stops at the x. A number too large for long comes back as LONG_MAX and fails the
    // upper bound.
    if (*end != '\0' || end == text.c_str() + 6 || ms < 0 || ms > 600000) return false;
    options.mode = Mode::Delay;
    options.delayMs = static_cast<int>(ms);
    return true;
}

// Both bounds are inclusive and the whole text must be a number. value is written even when the
// result is false, so use it only after a true.
bool ParseNumber(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return *text != '\0' && *end == '\0' && value >= low && value <= high;
}

Options ParseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Tested before the value check, since help is the one option that takes no value.
        if (arg == "--help" || arg == "-h") Usage(0);
        if (i + 1 >= argc) Usage(2, ("missing value for " + arg).c_str());
        const char* value = argv[++i];
        long number = 0;
        if (arg == "--address") {
            // Taken as it stands here; Run checks that it parses and lies in the loopback range.
            options.address = value;
        } else if (arg == "--port") {
            if (!ParseNumber(value, 1, 65535, number)) Usage(2, "bad port");
            options.port = static_cast<unsigned>(number);
        } else if (arg == "--mode") {
            if (!ParseMode(value, options)) Usage(2, "unknown mode");
        } else if (arg == "--max-seconds") {
            if (!ParseNumber(value, 1, 86400 * 365, number)) Usage(2, "bad --max-seconds");
            options.maxSeconds = static_cast<int>(number);
        } else {
            Usage(2, ("unknown option " + arg).c_str());
        }
    }
    return options;
}

// A reading near 12.3 that wanders slowly; zeroing moves it near 0.
class Sensor {
public:
    std::string Read() {
        // The steps add up, so the reading is a random walk rather than noise around a fixed
        // value, and each measurement moves it on.
        value_ += step_(random_);
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", value_ - offset_);
        return text;
    }
    // Moves the offset, not the value: with value_ at 12.3470, a next step of +0.0015 reads as
    // 0.0015. Readings after zeroing can be negative.
    void Zero() { offset_ = value_; }

private:
    std::mt19937 random_{std::random_device{}()};
    std::normal_distribution<double> step_{0.0, 0.002};
    double value_ = 12.3456;
    double offset_ = 0.0;
};

// The request as it can be printed: control and high bytes as \xNN.
std::string Printable(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        // Without the unsigned type, a high byte could be negative and would print as \xFFFFFFC4
        // instead of \xC4. The backslash is escaped as well, so a printed \x always marks an
        // escaped byte.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out.push_back(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
            out += escaped;
        }
    }
    return out;
}

class Simulator {
public:
    explicit Simulator(const Options& options) : options_(options) {}

    int Run();

private:
    bool TimeIsUp() const {
        // A limit of 0 makes this false for good, so the loops then run until something else ends
        // them.
        return options_.maxSeconds > 0 && Seconds() >= options_.maxSeconds;
    }
    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    }
    void Serve(sock::Handle client);
    void DrainUntilEnd(sock::Handle client);
    bool Answer(sock::Handle client, const std::string& request, bool first);
    std::string Reply(const std::string& request);
    static bool SendAll(sock::Handle client, const std::string& bytes);

    Options options_;
    Sensor sensor_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// The match is exact, so a request with an extra blank gets "E1". A refused zeroing leaves the
// offset alone.
std::string Simulator::Reply(const std::string& request) {
    if (request == kMeasure) return sensor_.Read();
    if (request == kZeroing) {
        if (options_.mode == Mode::ZeroingFails) return "1";
        sensor_.Zero();
        return "0";
    }
    return "E1";
}

// One send may take just part of the bytes, so it continues from where the last one stopped. Empty
// input succeeds without a send, which is how the silent mode keeps its connection open.
bool Simulator::SendAll(sock::Handle client, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const sock::Result r = sock::Send(client, bytes.data() + sent, bytes.size() - sent);
        if (!r.ok()) return false;
        sent += static_cast<std::size_t>(r.value);
    }
    return true;
}

// False when the connection is to end here.
bool Simulator::Answer(sock::Handle client, const std::string& request, bool first) {
    // Computed in every mode, so a zeroing request shifts the reading even when its reply is then
    // withheld or replaced.
    std::string reply = Reply(request);
    std::string wire = reply + "\r\n";
    switch (options_.mode) {
    case Mode::Delay:
        // The wait blocks the receive loop, so delays add up: with delay=100, two requests
        // arriving together are answered after about 100 and 200 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(options_.delayMs));
        break;
    case Mode::Silent: wire.clear(); break;
    case Mode::CrOnly: wire = reply + "\r"; break;
    case Mode::TwoLines: wire += "E2\r\n"; break;
    case Mode::LongLine: wire = std::string(16385, '9') + "\r\n"; break;
    case Mode::HighBytes: wire = "\xC4" + reply + "\xB0\r\n"; break;
    case Mode::Close:
    case Mode::Reset:
        if (first) wire.clear();
        break;
    default: break;
    }
    // Logged before sending, so the line is already out when the client sees the reply; it shows
    // what is about to be sent, not what arrived.
    std::printf("%8.3f s  \"%s\" -> \"%s\"\n", Seconds(), Printable(request).c_str(),
                Printable(wire).c_str());
    std::fflush(stdout);
    if (first && options_.mode == Mode::Close) {
        // Ends the sending direction alone; the socket stays open for the drain and is closed by
        // Run after the false return.
        sock::ShutdownSend(client);
        DrainUntilEnd(client);
        return false;
    }
    if (first && options_.mode == Mode::Reset) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // This just sets the option; the reset happens when Run closes the socket, so it has to be
        // set before returning false.
        sock::SetResetOnClose(client);
        return false;
    }
    return SendAll(client, wire);
}

// After its own end of stream the device still takes what the client sends,
// so that closing its socket later sends no reset.
void Simulator::DrainUntilEnd(sock::Handle client) {
    char chunk[4096];
    while (!TimeIsUp()) {
        const sock::Result r = sock::ReceiveWithin(client, chunk, sizeof chunk, 200);
        // A timeout also counts as not ok, so it must be tested first, or an idle client would be
        // taken for a failed one.
        if (r.error == sock::error::TimedOut) continue;
        if (!r.ok() || r.value == 0) return;
        std::printf("%8.3f s  after the close: %zd bytes\n", Seconds(), r.value);
        std::fflush(stdout);
    }
}

void Simulator::Serve(sock::Handle client) {
    // Lives as long as the connection: a request split over several receives is put together here,
    // and leftovers never reach the next client.
    LineReader input;
    bool first = true;
    char chunk[4096];
    while (!TimeIsUp()) {
        const sock::Result r = sock::ReceiveWithin(client, chunk, sizeof chunk, 200);
        if (r.error == sock::error::TimedOut) continue;
        if (!r.ok() || r.value == 0) return;
        input.Append(std::string_view(chunk, static_cast<std::size_t>(r.value)));
        try {
            // One receive may hold several requests; all complete lines are answered in order
            // before more is read.
            while (auto line = input.TakeLine('\n')) {
                if (!Answer(client, *line, first)) return;
                first = false;
            }
        } catch (const EIdReadLnMaxLineLengthExceeded&) {
            std::printf("%8.3f s  request line too long: connection dropped\n", Seconds());
            std::fflush(stdout);
            return;
        }
    }
}

int Simulator::Run() {
    const auto address = ParseDottedIPv4(String(options_.address.begin(), options_.address.end()));
    if (!address || (*address >> 24) != 127) Usage(2, "the address must be in 127.0.0.0/8");
    const sock::Result listener = sock::OpenTcp();
    if (!listener.ok()) return std::fprintf(stderr, "socket: error %d\n", listener.error), 1;
    sock::SetReuseAddress(listener.value, true);
    const sock::Endpoint local{*address, static_cast<std::uint16_t>(options_.port)};
    int err = sock::Bind(listener.value, local);
    // Clients that connect while another is being served wait in this queue until the accept loop
    // comes round again.
    if (err == 0) err = sock::Listen(listener.value, 4);
    if (err != 0) {
        std::fprintf(stderr, "device_sim: cannot listen on %s:%u, error %d\n",
                     options_.address.c_str(), options_.port, err);
        return 1;
    }
    std::printf("device_sim listening on %s:%u\n", options_.address.c_str(), options_.port);
    std::fflush(stdout);
    while (!TimeIsUp()) {
        const sock::Result client = sock::AcceptWithin(listener.value, 200);
        // A timeout is the usual case here; any other accept error is passed over in the same way
        // and the loop tries again.
        if (!client.ok()) continue;
        std::printf("%8.3f s  client connected\n", Seconds());
        std::fflush(stdout);
        Serve(client.value);
        sock::Close(client.value);
        std::printf("%8.3f s  client gone\n", Seconds());
        std::fflush(stdout);
    }
    sock::Close(listener.value);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Each line is flushed once it is whole: one write per line, also where the
    // C run-time would otherwise write to a device byte by byte.
    static char outputBuffer[4096];
    // Must come before the first output. The buffer is static because stdout still uses it when
    // the C run-time flushes at exit, after main has returned.
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    const Options options = ParseArguments(argc, argv);
    return Simulator(options).Run();
}
