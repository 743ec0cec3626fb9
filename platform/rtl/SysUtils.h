// Run-time basics shared by every layer: the UTF-16 string type, the exception
// classes that carry the system's messages, trimming, and the monotonic
// millisecond clock that deadlines are measured on.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

using String = std::u16string;

class Exception : public std::exception {
public:
    explicit Exception(String message);
    const String& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    String message_;
    std::string utf8_;
};

// The silent error: the application's error box shows nothing for it.
class EAbort : public Exception {
public:
    using Exception::Exception;
};

// What Trim removes from both ends: every character at or below U+0020
// (blanks and control characters).
constexpr bool TrimsAway(char32_t c) { return c <= u' '; }
String Trim(std::u16string_view s);

String Utf8ToString(std::string_view utf8);
std::string StringToUtf8(std::u16string_view s);

// The one clock that deadlines are points on: monotonic, never moved by a
// change of the wall clock (on Windows it reads the performance counter).
using MonotonicClock = std::chrono::steady_clock;

// What a wait given in whole milliseconds must be asked for so that it lasts
// at least until deadline, seen at now: the time left rounded up, 0 once the
// deadline has passed, at most INT_MAX (also for a deadline that never comes).
int MillisecondsUntil(MonotonicClock::time_point deadline, MonotonicClock::time_point now);

// Milliseconds since an arbitrary start, never going backwards.
std::int64_t MonotonicMilliseconds();
// The same clock in microseconds: deadlines are points on it.
std::int64_t MonotonicMicroseconds();
// What a wait given in whole milliseconds must be asked for so that it lasts
// at least until deadlineUs, seen at nowUs: the time left rounded up, 0 once
// the deadline has passed, at most INT_MAX.
int MillisecondsUntil(std::int64_t deadlineUs, std::int64_t nowUs);
