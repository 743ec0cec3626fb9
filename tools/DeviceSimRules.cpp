/*
 * Decides what is sent for a request and how long a connection may last, as plain data that the
 * caller carries out. ParseMode yields a Behaviour, Device::Reply produces the reply text, and
 * PlanAnswer wraps that text into a timed step bent by the mode. Device state is guarded by its
 * own lock; the planning functions and ConnectionClock hold none.
 */
#include "DeviceSimRules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "Protocol.h"

namespace devicesim {

namespace {

constexpr std::string_view kMeasure = device::kMeasureRequest;
constexpr std::string_view kZeroing = device::kZeroingRequest;
constexpr long kMaxDelayMs = 600000;
constexpr std::size_t kLongLineLength = device::kMaxLineLength + 1;  // one byte over the limit
constexpr int kResetAfterMs = 30;  // reset mode: the reset follows the request this late

// A whole decimal number in [low, high] that ends where the text ends
// (or at stop, when stop is given).
std::optional<long> Number(const char* text, long low, long high, const char** rest = nullptr) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // strtol skips leading blanks and takes a sign, hence the look at the first character. On
    // overflow it returns the extreme long, which the range test then refuses.
    if (end == text || *text == '-' || *text == '+' || *text == ' ') return std::nullopt;
    if (rest) *rest = end;
    else if (*end != '\0') return std::nullopt;
    if (value < low || value > high) return std::nullopt;
    return value;
}

std::optional<Behaviour> ParseLateEvery(const char* text) {
    const char* rest = nullptr;
    const auto every = Number(text, 1, 1000000, &rest);
    // At least 1, because PlanAnswer divides by this number. For "late-every=3:200", rest stands
    // on the colon and the result is lateEvery 3, delayMs 200.
    if (!every || *rest != ':') return std::nullopt;
    const auto ms = Number(rest + 1, 0, kMaxDelayMs);
    if (!ms) return std::nullopt;
    return Behaviour{Mode::LateEvery, static_cast<int>(*ms), static_cast<int>(*every)};
}

}  // namespace

std::optional<Behaviour> ParseMode(const std::string& text) {
    static const std::pair<const char*, Mode> names[] = {
        {"normal", Mode::Normal},        {"silent", Mode::Silent},
        {"cr-only", Mode::CrOnly},       {"two-lines", Mode::TwoLines},
        {"long-line", Mode::LongLine},   {"high-bytes", Mode::HighBytes},
        {"close", Mode::Close},          {"reset", Mode::Reset},
        {"zeroing-fails", Mode::ZeroingFails},
    };
    for (const auto& [name, mode] : names) {
        if (text == name) return Behaviour{mode};
    }
    if (text.rfind("delay=", 0) == 0) {
        const auto ms = Number(text.c_str() + 6, 0, kMaxDelayMs);
        if (ms) return Behaviour{Mode::Delay, static_cast<int>(*ms)};
    }
    if (text.rfind("late-every=", 0) == 0) return ParseLateEvery(text.c_str() + 11);
    return std::nullopt;
}

std::string Device::Reply(const std::string& request) {
    std::lock_guard<std::mutex> hold(lock_);
    if (request == kMeasure) {
        // Only a measuring request moves the quantity, and the lock keeps draw and step together.
        // With value_ 12.3480 and offset_ 12.3460 the reply is "0.0020".
        value_ += step_(random_);
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", value_ - offset_);
        return text;
    }
    if (request == kZeroing) {
        // offset_ stays as it was, so later readings keep the old zero.
        if (zeroingFails_) return "1";
        offset_ = value_;
        return "0";
    }
    return "E1";
}

Answer PlanAnswer(const Behaviour& behaviour, const std::string& reply,
                  std::uint64_t requestNumber) {
    Step step{0, reply + "\r\n"};
    const bool first = requestNumber == 1;
    switch (behaviour.mode) {
    case Mode::Delay: step.delayMs = behaviour.delayMs; break;
    case Mode::LateEvery:
        if (requestNumber % static_cast<std::uint64_t>(behaviour.lateEvery) == 0)
            step.delayMs = behaviour.delayMs;
        break;
    case Mode::Silent: step.wire.clear(); break;
    case Mode::CrOnly: step.wire = reply + "\r"; break;
    case Mode::TwoLines: step.wire += "E2\r\n"; break;
    case Mode::LongLine: step.wire = std::string(kLongLineLength, '9') + "\r\n"; break;
    case Mode::HighBytes: step.wire = "\xC4" + reply + "\xB0\r\n"; break;
    case Mode::Close:
        // Replaces the prepared reply; from the second request on, the normal reply goes out.
        if (first) step = Step{0, "", Step::Then::CloseInOrder};
        break;
    case Mode::Reset:
        if (first) step = Step{kResetAfterMs, "", Step::Then::Reset};
        break;
    // Normal needs no change, and ZeroingFails acts in Device::Reply, through zeroingFails_.
    default: break;
    }
    return {step};
}

std::string Describe(const Answer& answer) {
    std::string text;
    for (const Step& step : answer) {
        if (!text.empty()) text += ", then ";
        text += step.wire.empty() ? "nothing" : "\"" + Printable(step.wire) + "\"";
        if (step.delayMs > 0) text += " after " + std::to_string(step.delayMs) + " ms";
        if (step.then == Step::Then::CloseInOrder) text += ", then closes";
        if (step.then == Step::Then::Reset) text += ", then resets";
    }
    return text;
}

ConnectionClock::Limit ConnectionClock::Reached(std::int64_t nowMs) const {
    // The run's end is tested first, so it wins when both limits have passed.
    if (endMs_ != kNoLimit && nowMs >= endMs_) return Limit::End;
    if (idleLimitMs_ != kNoLimit && nowMs - lastHeardMs_ >= idleLimitMs_) return Limit::Idle;
    return Limit::None;
}

std::int64_t ConnectionClock::MsLeft(std::int64_t nowMs) const {
    std::int64_t left = kNoLimit;
    // Held at 0, because an overrun of 1 ms would otherwise equal kNoLimit and read as no limit.
    // With endMs_ 1000, last byte at 400, idle limit 500 and now 700, 300 and 200 ms remain and
    // 200 is returned.
    if (endMs_ != kNoLimit) left = std::max<std::int64_t>(0, endMs_ - nowMs);
    if (idleLimitMs_ != kNoLimit) {
        const std::int64_t idle = std::max<std::int64_t>(0, lastHeardMs_ + idleLimitMs_ - nowMs);
        left = left == kNoLimit ? idle : std::min(left, idle);
    }
    return left;
}

std::string Printable(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // The backslash is escaped as well, as \x5C, so that an escape in the log cannot be
        // confused with the same characters in the data.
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

}  // namespace devicesim
