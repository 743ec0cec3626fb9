/*
 * Turns raw values into printable strings, each helper working only on its arguments. Escaping and
 * counting go byte by byte, so malformed UTF-8 is passed along rather than rejected.
 */
#include "Text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace cli {

namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string VisibleText(std::string_view utf8) {
    std::string visible;
    visible.reserve(utf8.size());
    for (const char c : utf8) {
        // Unsigned, because where char is signed a UTF-8 byte above 0x7F would be negative and
        // pass the test for control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            visible += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            visible += escape;
        } else {
            visible += c;
        }
    }
    return visible;
}

std::string PlainNumber(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    char text[400];  // the longest fixed form of a double: 5e-324, 0.000...5
    const auto [end, error] = std::to_chars(std::begin(text), std::end(text), value,
                                            std::chars_format::fixed);
    (void)error;  // the buffer holds every finite double
    return std::string(text, end);
}

void PutDigits(char*& at, unsigned value, int width) {
    // Filled from the right, so 7 in width 3 becomes "007"; the caller provides width writable
    // bytes.
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    at += width;
}

std::string Milliseconds(std::int64_t us) {
    // Negated as unsigned, since negating the lowest int64 value would overflow.
    const std::uint64_t magnitude =
        us < 0 ? 0 - static_cast<std::uint64_t>(us) : static_cast<std::uint64_t>(us);
    char text[40];
    char* at = text;
    // The sign is written apart because the whole part may be 0: -5 gives '-', "0", '.', "005".
    if (us < 0) *at++ = '-';
    at = std::to_chars(at, text + sizeof text, magnitude / 1000).ptr;
    *at++ = '.';
    PutDigits(at, static_cast<unsigned>(magnitude % 1000), 3);
    return std::string(text, at);
}

std::size_t CodePoints(std::string_view utf8) {
    std::size_t n = 0;
    for (const char c : utf8) n += IsContinuation(c) ? 0 : 1;
    return n;
}

std::string FirstCodePoints(std::string_view utf8, std::size_t points) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (IsContinuation(utf8[i])) continue;
        // Tested only at a lead byte, so the previous character keeps its continuation bytes: for
        // C3 A9 31 and one point, the cut falls at index 2.
        if (seen == points) return std::string(utf8.substr(0, i));
        ++seen;
    }
    return std::string(utf8);
}

}  // namespace cli
