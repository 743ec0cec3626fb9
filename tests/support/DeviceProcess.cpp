// The simulator's arguments and the wait for it to listen; the process is a
// ChildProcess. Its input is empty, its output dropped or left unread, and
// its errors go where the test's go.
#include "DeviceProcess.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "BuiltProgram.h"
#include "ChildProcess.h"
#include "Resolver.h"
#include "Socket.h"
#include "SysUtils.h"

namespace {

constexpr int kProbeIntervalMs = 20;

std::uint32_t LoopbackAddress(const std::string& address) {
    const auto parsed = ParseDottedIPv4(String(address.begin(), address.end()));
    if (!parsed || !IsLoopbackIPv4(*parsed))
        throw std::runtime_error("device process: not a 127.0.0.0/8 address: " + address);
    return *parsed;
}

// One connection attempt, closed again at once: the simulator serves it and
// goes back to accepting.
bool Accepts(sock::Endpoint endpoint) {
    const sock::Result made = sock::OpenTcp();
    if (!made.ok()) throw std::runtime_error("device process: socket failed");
    const bool connected = sock::Connect(made.value, endpoint) == 0;
    sock::Close(made.value);
    return connected;
}

}  // namespace

DeviceProcess::DeviceProcess(const std::string& address, std::uint16_t port,
                             const std::string& mode, const std::vector<std::string>& options,
                             Output output) {
    LoopbackAddress(address);
    std::vector<std::string> arguments{"--address", address, "--port", std::to_string(port),
                                       "--mode", mode};
    // The simulator takes each option once: a --max-seconds of the caller's
    // stands in place of the default one.
    if (std::find(options.begin(), options.end(), "--max-seconds") == options.end())
        arguments.insert(arguments.end(), {"--max-seconds", std::to_string(kMaxSeconds)});
    arguments.insert(arguments.end(), options.begin(), options.end());
    ChildProcess::Options streams;
    streams.input = ChildProcess::Stream::Dropped;
    streams.output = output == Output::UnreadPipe ? ChildProcess::Stream::UnreadPipe
                                                  : ChildProcess::Stream::Dropped;
    process_ = std::make_unique<ChildProcess>(BuiltProgram("tools/device_sim"), arguments, streams);
    try {
        WaitUntilListening(address, port);
    } catch (...) {
        Stop();
        throw;
    }
}

DeviceProcess::~DeviceProcess() { Stop(); }

void DeviceProcess::Stop() {
    if (process_) process_->Stop(kStopLimitMs);
    process_.reset();
}

bool DeviceProcess::Running() { return process_ && !process_->Exited(); }

bool DeviceProcess::EndsWithin(int limitMs) { return !process_ || process_->EndsWithin(limitMs); }

void DeviceProcess::WaitUntilListening(const std::string& address, std::uint16_t port) {
    const sock::Endpoint endpoint{LoopbackAddress(address), port};
    if (sock::Initialize() != 0) throw std::runtime_error("device process: socket start-up failed");
    const std::int64_t start = MonotonicMilliseconds();
    while (!Accepts(endpoint)) {
        if (!Running()) {
            throw std::runtime_error("device process: the simulator ended without listening on " +
                                     address + ":" + std::to_string(port));
        }
        if (MonotonicMilliseconds() - start > kStartLimitMs) {
            throw std::runtime_error("device process: the simulator does not listen on " +
                                     address + ":" + std::to_string(port));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kProbeIntervalMs));
    }
}
