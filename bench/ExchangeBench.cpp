// Benchmarks of the command exchange on loopback, each beside its baseline:
//   RoundTrip/Raw       one request and its reply with plain socket calls:
//                       one send, blocking receives up to the LF (on Windows
//                       a plain blocking recv, no time-out, nothing posted)
//   RoundTrip/Exchange  the same through the device link's exchange, the one
//                       "Measure" makes
//   Deadline            1,000 readings that get no reply: how far past 100 ms
//                       they return (median and worst), and the CPU they use
//                       while they wait
//   Flood               a device that sends without ever ending a line: the
//                       most the input buffer holds
// The responder runs in a thread of this process on 127.0.0.1. With
// SORVIN_BENCH_DEVICE=127.0.0.N:PORT set, the two round trips also run
// against that device (the simulator), as Simulator/Raw and
// Simulator/Exchange; only loopback addresses are accepted. With
// SORVIN_BENCH_LONG=SIZE@127.0.0.N:PORT,... each such device, one that
// answers every request with a line of SIZE bytes on the wire (CR LF
// included), runs as LongSIZE/Raw and LongSIZE/Exchange. Under Wine the
// in-process pair cannot show the client's cost: the responder thread runs
// under Wine too and makes the raw client take the slow path as well. The
// simulator pair is the measure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DeviceLink.h"
#include "IdIOHandlerStack.h"
#include "ReplyReader.h"
#include "Resolver.h"
#include "Socket.h"
#include "SocketTools.h"

namespace {

const String kMeasure(device::kMeasureCommand);
const std::string kRequest = StringToUtf8(kMeasure) + "\r\n";
constexpr char kReply[] = "12.3456\r\n";

enum class Behaviour { Answer, Silent, Flood };

// A device in a thread: answers every request line, answers nothing, or
// floods bytes without a line end. It stops when its client goes.
class Responder {
public:
    explicit Responder(Behaviour behaviour) : behaviour_(behaviour) {
        sock::Initialize();
        listener_ = sock::OpenTcp().value;
        sock::SetReuseAddress(listener_, true);
        sock::Bind(listener_, {kLoopbackIPv4, 0});
        sock::Listen(listener_, 1);
        sock::Endpoint local;
        sock::LocalEndpoint(listener_, local);
        port_ = local.port;
        thread_ = std::thread([this] { Serve(); });
    }
    ~Responder() {
        stop_ = true;
        thread_.join();
        sock::Close(listener_);
    }
    std::uint16_t Port() const { return port_; }

private:
    void Serve() {
        const sock::Result accepted = sock::AcceptWithin(listener_, 5000);
        if (!accepted.ok()) return;
        const sock::Handle client = accepted.value;
        sock::SetNoDelay(client, true);
        if (behaviour_ == Behaviour::Flood) {
            Flood(client);
        } else {
            Answer(client);
        }
        sock::Close(client);
    }

    void Answer(sock::Handle client) {
        char buffer[4096];
        while (!stop_) {
            const sock::Result got = sock::ReceiveWithin(client, buffer, sizeof buffer, 50);
            if (got.error == sock::error::kTimedOut) continue;
            if (!got.ok() || got.value == 0) return;
            if (behaviour_ == Behaviour::Silent) continue;
            const auto lines = std::count(buffer, buffer + got.value, '\n');
            for (long i = 0; i < lines; ++i) sock::Send(client, kReply, sizeof kReply - 1);
        }
    }

    void Flood(sock::Handle client) {
        const std::string chunk(65536, 'x');
        while (!stop_ && sock::Send(client, chunk.data(), chunk.size()).ok()) {
        }
    }

    Behaviour behaviour_;
    sock::Handle listener_ = sock::kInvalidHandle;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

sock::Endpoint InProcess(const Responder& device) { return {kLoopbackIPv4, device.Port()}; }

String AddressText(sock::Endpoint device) {
    const std::uint32_t a = device.address;
    return Utf8ToString(std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
                        std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255));
}

// A connection through the device link, as the command-line tool makes it.
std::unique_ptr<device::Connection> OpenConnection(sock::Endpoint device) {
    auto connection = std::make_unique<device::Connection>();
    connection->Connect(AddressText(device), device.port, std::chrono::milliseconds::zero());
    return connection;
}

// The bare I/O handler, for the reading's own deadline.
TIdIOHandlerStack* OpenHandler(sock::Endpoint device) {
    auto* handler = new TIdIOHandlerStack(nullptr);
    handler->Host = AddressText(device);
    handler->Port = device.port;
    handler->Open();
    handler->SetInputBuffer(std::make_unique<device::ReplyReader>());
    return handler;
}

void RoundTripRaw(benchmark::State& state, sock::Endpoint device) {
    const sock::Handle socket = sock::OpenTcp().value;
    if (sock::Connect(socket, device) != 0) state.SkipWithError("no device");
    std::vector<char> buffer(2 * device::kMaxLineLength);
    for (auto _ : state) {
        sock::Send(socket, kRequest.data(), kRequest.size());
        std::size_t got = 0;
        while (got == 0 || buffer[got - 1] != '\n') {
            const sock::Result r = sock::Receive(socket, buffer.data() + got, buffer.size() - got);
            if (!r.ok() || r.value == 0) {
                state.SkipWithError("the responder went away");
                break;
            }
            got += static_cast<std::size_t>(r.value);
        }
    }
    sock::ShutdownSend(socket);
    sock::Close(socket);
    state.SetItemsProcessed(state.iterations());
}

void RoundTripExchange(benchmark::State& state, sock::Endpoint device) {
    const auto link = OpenConnection(device);
    for (auto _ : state) {
        if (link->Exchange(kMeasure).reply.empty()) {
            state.SkipWithError("no reply within the deadline");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// Reports the time past the deadline, median and worst, over the readings.
void Deadline(benchmark::State& state) {
    Responder device(Behaviour::Silent);
    TIdIOHandlerStack* link = OpenHandler(InProcess(device));
    std::vector<double> overshoot;
    for (auto _ : state) {
        const auto start = MonotonicClock::now();
        benchmark::DoNotOptimize(link->ReadLn(device::kReplyEnd, start + device::kReplyDeadline));
        const std::chrono::duration<double, std::milli> past =
            MonotonicClock::now() - start - device::kReplyDeadline;
        overshoot.push_back(past.count());
    }
    delete link;
    std::sort(overshoot.begin(), overshoot.end());
    state.counters["past_ms_median"] = overshoot[overshoot.size() / 2];
    state.counters["past_ms_max"] = overshoot.back();
}

void Flood(benchmark::State& state) {
    Responder device(Behaviour::Flood);
    TIdIOHandlerStack* link = OpenHandler(InProcess(device));
    std::size_t most = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(device::Exchange(*link, kMeasure));
        most = std::max(most, link->InputBuffer()->Size());
    }
    delete link;
    state.counters["buffer_bytes_max"] = static_cast<double>(most);
}

void InProcessRaw(benchmark::State& state) {
    Responder device(Behaviour::Answer);
    RoundTripRaw(state, InProcess(device));
}

void InProcessExchange(benchmark::State& state) {
    Responder device(Behaviour::Answer);
    RoundTripExchange(state, InProcess(device));
}

// 127.0.0.N:PORT, or nothing.
std::optional<sock::Endpoint> LoopbackDevice(const std::string& value) {
    const auto colon = value.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    const auto address = ParseDottedIPv4(Utf8ToString(value.substr(0, colon)));
    if (!address || !IsLoopbackIPv4(*address)) return std::nullopt;
    return sock::Endpoint{*address, static_cast<std::uint16_t>(std::stoi(value.substr(colon + 1)))};
}

std::optional<sock::Endpoint> ExternalDevice() {
    const char* text = std::getenv("SORVIN_BENCH_DEVICE");
    if (!text) return std::nullopt;
    return LoopbackDevice(text);
}

struct LongDevice {
    std::string size;
    sock::Endpoint device;
};

// SIZE@127.0.0.N:PORT,... from the environment.
std::vector<LongDevice> LongDevices() {
    std::vector<LongDevice> found;
    const char* text = std::getenv("SORVIN_BENCH_LONG");
    if (!text) return found;
    const std::string list = text;
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        const std::string item = list.substr(at, end - at);
        const auto sign = item.find('@');
        if (sign != std::string::npos)
            if (const auto device = LoopbackDevice(item.substr(sign + 1)))
                found.push_back({item.substr(0, sign), *device});
        at = end + 1;
    }
    return found;
}

// SORVIN_BENCH_ITERATIONS=N: the simulator pairs run exactly N exchanges,
// once, so that what the system does per exchange can be counted around it.
std::optional<benchmark::IterationCount> FixedIterations() {
    const char* text = std::getenv("SORVIN_BENCH_ITERATIONS");
    if (!text) return std::nullopt;
    return std::stoll(text);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("RoundTrip/Raw", InProcessRaw)->UseRealTime();
    benchmark::RegisterBenchmark("RoundTrip/Exchange", InProcessExchange)->UseRealTime();
    if (const auto device = ExternalDevice()) {
        auto* raw = benchmark::RegisterBenchmark("Simulator/Raw", RoundTripRaw, *device);
        auto* exchange =
            benchmark::RegisterBenchmark("Simulator/Exchange", RoundTripExchange, *device);
        for (auto* b : {raw, exchange}) {
            b->UseRealTime();
            if (const auto count = FixedIterations()) b->Iterations(*count)->Repetitions(1);
        }
    }
    for (const LongDevice& d : LongDevices()) {
        const std::string name = "Long" + d.size;
        auto* raw = benchmark::RegisterBenchmark((name + "/Raw").c_str(), RoundTripRaw, d.device);
        auto* exchange =
            benchmark::RegisterBenchmark((name + "/Exchange").c_str(), RoundTripExchange, d.device);
        for (auto* b : {raw, exchange}) {
            b->UseRealTime();
            if (const auto count = FixedIterations()) b->Iterations(*count)->Repetitions(1);
        }
    }
    benchmark::RegisterBenchmark("Deadline", Deadline)
        ->Iterations(1000)
        ->Repetitions(1)
        ->Unit(benchmark::kMillisecond);
    // Each round of the flood costs the second that a reply stays owed (no
    // line ever ends), so a few rounds, once, show the bound.
    benchmark::RegisterBenchmark("Flood", Flood)
        ->Iterations(20)
        ->Repetitions(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // Repetitions of the benchmarks take turns, so that a change in the
    // machine's load during the run falls on the baselines and on the code
    // measured alike.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
