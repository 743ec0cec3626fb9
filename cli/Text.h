// Small text helpers that every part of sorvin-cli's output shares: how a
// device's text is made safe to print, how times and lengths are written,
// and how UTF-8 is cut without splitting a character. No I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

// Every control character and DEL as \xNN, the backslash as \\: what is
// left can be printed as it is, and can neither move a terminal's cursor nor
// end a line early. (A device's reply holds no C1 character: the link takes
// every byte above 0x7F as U+FFFD.)
std::string VisibleText(std::string_view utf8);

// A number as Prometheus' exposition format and InfluxDB's line protocol
// take it: the shortest decimal that reads back as the same double, without
// exponent ("0.0004", "12.3456", "-3"); "NaN", "+Inf" and "-Inf" as the
// exposition format spells them.
std::string PlainNumber(double value);

// Microseconds as milliseconds with three decimals, without unit: "1.250",
// "-0.005".
std::string Milliseconds(std::int64_t us);
// Writes value at `at` in exactly width digits, with leading zeros (value
// below 10 to the width), and moves `at` past them.
void PutDigits(char*& at, unsigned value, int width);

// The code points of utf8 (its bytes that are not continuation bytes).
std::size_t CodePoints(std::string_view utf8);

// The first `points` code points of utf8, whole UTF-8 sequences only.
std::string FirstCodePoints(std::string_view utf8, std::size_t points);

}  // namespace cli
