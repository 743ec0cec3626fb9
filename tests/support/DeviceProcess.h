// The device simulator of this build (tools/device_sim) run as a child
// process for tests: started on a loopback address with a mode, and stopped
// when the object goes. The constructor returns once the simulator accepts
// connections; every wait is bounded, and the simulator also ends by itself
// after kMaxSeconds, so a crashed test leaves nothing running for long. Its
// output is dropped, or, for the simulator's own tests, left in a pipe that
// nobody reads. Further options follow the defaults; a --max-seconds among them
// replaces the default one.
//
//   const std::string address = test_address::Address(test_address::kSoak);
//   DeviceProcess sim(address, 55000);               // mode "normal"
//   DeviceProcess sim(address, 55000, "normal", {"--max-seconds", "2"});
//   ... connect a client to address:55000 ...
// (each suite's addresses are in TestAddresses.h)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ChildProcess;

class DeviceProcess {
public:
    static constexpr int kStartLimitMs = 10000;  // a program under Wine may start slowly
    static constexpr int kStopLimitMs = 5000;
    static constexpr int kMaxSeconds = 600;

    // Throws std::runtime_error when the simulator is not found, does not
    // start, or does not listen within kStartLimitMs.
    enum class Output { Dropped, UnreadPipe };

    DeviceProcess(const std::string& address, std::uint16_t port,
                  const std::string& mode = "normal",
                  const std::vector<std::string>& options = {},
                  Output output = Output::Dropped);
    ~DeviceProcess();
    DeviceProcess(const DeviceProcess&) = delete;
    DeviceProcess& operator=(const DeviceProcess&) = delete;

    // Ends the simulator and waits for it (at most kStopLimitMs); then
    // Running() is false. Stopping twice does nothing.
    void Stop();
    bool Running();
    // True when the simulator ends by itself within limitMs.
    bool EndsWithin(int limitMs);

private:
    void WaitUntilListening(const std::string& address, std::uint16_t port);

    std::unique_ptr<ChildProcess> process_;  // none once stopped
};
