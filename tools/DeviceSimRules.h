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

// The device itself, shared by all connections: a reading near 12.3 that
// wanders slowly, and zeroing, which moves it near 0.
class Device {
public:
    explicit Device(bool zeroingFails) : zeroingFails_(zeroingFails) {}
    std::string Reply(const std::string& request);

private:
    std::mutex lock_;
    std::mt19937 random_{std::random_device{}()};
    std::normal_distribution<double> step_{0.0, 0.002};
    double value_ = 12.3456;
    double offset_ = 0.0;
    bool zeroingFails_;
};

// What the connection does with one request.
struct Answer {
    enum class Then { Stay, CloseInOrder, Reset };
    std::string wire;   // the bytes to send
    int delayMs = 0;    // how long to wait before sending them
    Then then = Then::Stay;
};

// requestNumber counts a connection's requests from 1.
Answer PlanAnswer(const Behaviour& behaviour, const std::string& reply,
                  std::uint64_t requestNumber);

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
