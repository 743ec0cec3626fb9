// The simulator's rules, without I/O: what the device answers, how a mode
// bends the answer, and when a connection's time is up. Times are
// milliseconds on one steady clock and are given by the caller, so that the
// rules can be tried with any times. docs/protocol.md describes the protocol
// that the device speaks.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace devicesim {

enum class Mode { Normal, Delay, LateEvery, Silent, CrOnly, TwoLines, LongLine, HighBytes, Close,
                  Reset, ZeroingFails };

struct Behaviour {
    Mode mode = Mode::Normal;
    int delayMs = 0;    // Delay, LateEvery
    int lateEvery = 0;  // LateEvery: every n-th reply of a connection is late
};

// "normal", "delay=MS", "late-every=N:MS", "silent", ...; nullopt for
// anything else.
std::optional<Behaviour> ParseMode(const std::string& text);

// The device itself, shared by all connections. Its quantity starts at
// kStartValue and takes a small random step (normal, kStepDeviation) at each
// reading, so readings wander slowly; zeroing takes the quantity as it
// stands as the new zero, so later readings are relative to it (near 0).
// The same seed gives the same readings in the same order of requests.
class Device {
public:
    static constexpr double kStartValue = 12.3456;
    static constexpr double kStepDeviation = 0.002;

    Device(bool zeroingFails, std::uint32_t seed) : random_(seed), zeroingFails_(zeroingFails) {}
    std::string Reply(const std::string& request);

private:
    std::mutex lock_;
    std::mt19937 random_;
    std::normal_distribution<double> step_{0.0, kStepDeviation};
    double value_ = kStartValue;
    double offset_ = 0.0;
    bool zeroingFails_;
};

// One write of an answer: after delayMs (counted from the request, or from
// the write before), the bytes of wire, then what becomes of the connection.
struct Step {
    enum class Then { Stay, CloseInOrder, Reset };
    int delayMs = 0;
    std::string wire;  // may be empty: nothing is written
    Then then = Then::Stay;
    bool operator==(const Step&) const = default;
};

// What the connection does with one request: its steps, in order. A step
// that closes or resets is the last.
using Answer = std::vector<Step>;

// requestNumber counts a connection's requests from 1.
Answer PlanAnswer(const Behaviour& behaviour, const std::string& reply,
                  std::uint64_t requestNumber);

// The answer as the log shows it, e.g. "\"0\x0D\x0A\" after 150 ms, then closes".
std::string Describe(const Answer& answer);

// The time limits of one connection: the run's end, and the idle limit,
// which runs from the last byte received or sent.
class ConnectionClock {
public:
    enum class Limit { None, Idle, End };
    static constexpr std::int64_t kNoLimit = -1;

    ConnectionClock(std::int64_t nowMs, std::int64_t idleLimitMs, std::int64_t endMs)
        : idleLimitMs_(idleLimitMs), endMs_(endMs), lastHeardMs_(nowMs) {}

    void Heard(std::int64_t nowMs) { lastHeardMs_ = nowMs; }
    Limit Reached(std::int64_t nowMs) const;
    // Milliseconds until the nearer limit, or kNoLimit when neither is set.
    std::int64_t MsLeft(std::int64_t nowMs) const;

private:
    std::int64_t idleLimitMs_;  // kNoLimit: off
    std::int64_t endMs_;        // kNoLimit: no end
    std::int64_t lastHeardMs_;
};

// Bytes as they can be printed in the log: control and high bytes as \xNN.
std::string Printable(const std::string& bytes);

}  // namespace devicesim
