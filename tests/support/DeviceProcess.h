// The device simulator of this build (tools/device_sim) run as a child
// process for tests: started on a loopback address with a mode, and stopped
// when the object goes. The constructor returns once the simulator accepts
// connections; every wait is bounded, and the simulator also ends by itself
// after MaxSeconds, so a crashed test leaves nothing running for long. Its
// output is dropped.
//
//   DeviceProcess sim("127.0.0.60", 55000);          // mode "normal"
//   ... connect a client to 127.0.0.60:55000 ...
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DeviceProcess {
public:
    static constexpr int StartLimitMs = 10000;  // a program under Wine may start slowly
    static constexpr int StopLimitMs = 5000;
    static constexpr int MaxSeconds = 600;

    // Throws std::runtime_error when the simulator is not found, does not
    // start, or does not listen within StartLimitMs.
    DeviceProcess(const std::string& address, std::uint16_t port,
                  const std::string& mode = "normal");
    ~DeviceProcess();
    DeviceProcess(const DeviceProcess&) = delete;
    DeviceProcess& operator=(const DeviceProcess&) = delete;

    // Ends the simulator and waits for it (at most StopLimitMs); then
    // Running() is false. Stopping twice does nothing.
    void Stop();
    bool Running();

private:
    void Spawn(const std::vector<std::string>& arguments);
    bool Exited();
    void WaitUntilListening(const std::string& address, std::uint16_t port);

    std::intptr_t process_ = 0;  // a pid on POSIX, a process handle on Windows
};
