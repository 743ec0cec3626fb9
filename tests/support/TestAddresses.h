// The loopback addresses the tests listen on and dial: the one list of them.
// Each entry is the last part of a 127.0.0.x address, the first of the block
// a suite owns; a suite's case n uses that number plus n.
//
// Why suites do not share one address: the simulator and the fake device
// behind the window listen on the device's fixed port 55000, ctest runs
// several test programs at once, and a port just closed stays in TIME_WAIT
// for a while, so two suites on one address would take each other's port.
// Where a suite runs in more than one build (native, sanitized, Windows),
// each build has a block of its own, so that builds may test at once.
// Listeners on an ephemeral port (port 0) need none of this: they use
// 127.0.0.1, which is also what "localhost" means and what the guide's
// recipes dial. tests/clients/CMakeLists.txt and bench/cli_bench.py read their
// entries from this file, so it must keep the form "inline constexpr int
// kName = N;" for them.
#pragma once

#include <string>

namespace test_address {

// One value for each build: native, sanitized, Windows.
constexpr int PerBuild(int native, int sanitized, int windows) {
#if defined(_WIN32)
    (void)native, (void)sanitized;
    return windows;
#elif defined(__SANITIZE_ADDRESS__)
    (void)native, (void)windows;
    return sanitized;
#else
    (void)sanitized, (void)windows;
    return native;
#endif
}

// The fake resolver's answers in the connect tests (4 to 7; ephemeral ports).
inline constexpr int kResolved = 4;
// The benchmarks' simulator: scripts/bench.sh and bench/cli_bench.py, one at a
// time, natively and under Wine (one address).
inline constexpr int kBench = 9;
// The window tests, Windows only: the window itself (21 to 22), and the window
// against the fake device and the simulator (31 to 43).
inline constexpr int kWindow = 21;
inline constexpr int kWindowDevice = 31;
// The soak's simulator (one address each).
inline constexpr int kSoak = PerBuild(60, 62, 61);
// The simulator as a process (up to ten cases, and six more).
inline constexpr int kSimulator = PerBuild(70, 160, 180);
inline constexpr int kSimulatorMore = PerBuild(98, 170, 190);
// The Python clients, native only: pyvisa-py (81 to 86), the guide's example
// (91 to 94), lxi-tools (95 to 96), socat (97).
inline constexpr int kPyvisa = 81;
inline constexpr int kGuideExample = 91;
inline constexpr int kLxi = 95;
inline constexpr int kSocat = 97;
// The feeds, native only: the simulator and the servers of each suite on one
// address each, at their usual ports (250 to 252).
inline constexpr int kFeeds = 250;
// The device link against the fake device (up to six cases).
inline constexpr int kDeviceLink = PerBuild(120, 126, 132);
// sorvin-cli run against the simulator or the fake device (up to fourteen cases).
inline constexpr int kSorvin = PerBuild(140, 200, 220);
// sorvin-cli's runs of several devices and its reconnects (up to six cases).
inline constexpr int kSorvinDevices = PerBuild(154, 214, 240);

// "127.0.0.x" for case n of the block that starts at first.
inline std::string Address(int first, int n = 0) {
    return "127.0.0." + std::to_string(first + n);
}
inline std::wstring WideAddress(int first, int n = 0) {
    return L"127.0.0." + std::to_wstring(first + n);
}

}  // namespace test_address
