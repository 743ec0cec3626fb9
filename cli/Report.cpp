/*
 * Turns a Record into one entry of output in the chosen format, and holds the text conversions
 * this needs. Header and FormatRecord find the format's row in kFormats through FormatOf and call
 * the function stored there. Each record function brings the reply to UTF-8 first and then escapes
 * it by its own format's rules. SetSentAt fills both of a record's time fields: CSV and JSON print
 * the milliseconds, Influx the nanoseconds. No state is kept between calls.
 */
#include "Report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "Summary.h"
#include "Text.h"

namespace cli {

namespace {

bool IsControl(char c) {
    // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would pass
    // as below 0x20 without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// Quoted only when it has to be: a comma, a quote, a control character or
// DEL; quotes inside are doubled. NUL, which CSV readers take as the end of
// the field or the file, is written as the four characters \x00.
std::string CsvField(const std::string& text) {
    // Text with nothing to quote goes out unchanged, the empty string included. Otherwise the
    // whole field is quoted: a"b becomes "a""b".
    if (std::none_of(text.begin(), text.end(),
                     [](char c) { return c == ',' || c == '"' || IsControl(c); }))
        return text;
    std::string field = "\"";
    for (const char c : text) {
        if (c == '"') {
            field += "\"\"";
        } else if (c == '\0') {
            field += "\\x00";
        } else {
            field += c;
        }
    }
    return field + "\"";
}

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (IsControl(c)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            json += escape;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

}  // namespace

// CsvRecord, JsonRecord and InfluxRecord write these names without escaping, so a name must stay
// free of commas, quotes, blanks, equals signs and backslashes.
std::string_view StatusName(Status status) {
    switch (status) {
    case Status::Timeout:
        return "timeout";
    case Status::Error:
        return "error";
    case Status::Reconnected:
        return "reconnected";
    case Status::Ok:
        break;
    }
    return "ok";
}

namespace {

// Fills the header column of kFormats for the formats without one, so that Header can call every
// row alike.
std::string NoHeader() { return {}; }

std::string TextRecord(const Record& record) {
    return VisibleText(StringToUtf8(record.reply)) + "\n";
}

std::string CsvHeader() { return "timestamp,duration_ms,status,reply,error,error_code,address\n"; }

// Built in one string, appended to in place: this runs once per exchange.
std::string CsvRecord(const Record& record) {
    const std::string reply = StringToUtf8(record.reply);
    std::string line;
    // An estimate that saves reallocations; escaping may lengthen the text past it, and the string
    // then grows as usual.
    line.reserve(64 + reply.size() + record.error.size() + record.address.size());
    line += FormatTimestamp(record.sentUnixMs);
    line += ',';
    line += Milliseconds(record.tookUs);
    line += ',';
    line += StatusName(record.status);
    line += ',';
    // The four text fields go through CsvField, as they may hold commas or quotes. Their order
    // must match CsvHeader.
    line += CsvField(reply);
    line += ',';
    line += CsvField(record.error);
    line += ',';
    line += CsvField(record.code);
    line += ',';
    line += CsvField(record.address);
    line += '\n';
    return line;
}

std::string JsonRecord(const Record& record) {
    const std::string reply = StringToUtf8(record.reply);
    std::string line;
    line.reserve(112 + reply.size() + record.error.size() + record.address.size());
    line += "{\"timestamp\":\"";
    line += FormatTimestamp(record.sentUnixMs);
    line += "\",\"duration_ms\":";
    line += Milliseconds(record.tookUs);
    line += ",\"status\":\"";
    line += StatusName(record.status);
    line += "\",\"reply\":";
    line += JsonString(reply);
    // Both keys are left out for other statuses, whereas CSV always writes the two columns to keep
    // its column count.
    if (record.status == Status::Error) {
        line += ",\"error\":";
        line += JsonString(record.error);
        line += ",\"error_code\":";
        line += JsonString(record.code);
    }
    line += ",\"address\":";
    line += JsonString(record.address);
    line += "}\n";
    return line;
}

// A tag value of the line protocol: comma, equals sign and blank escaped
// with a backslash. A line end cannot be escaped there, nor can a backslash
// at the end: control characters, DEL and a final backslash are \xNN.
std::string InfluxTag(const std::string& text) {
    std::string tag;
    tag.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ',' || c == '=' || c == ' ') {
            tag += '\\';
            tag += c;
        } else if (IsControl(c) || (c == '\\' && i + 1 == text.size())) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
            tag += escape;
        } else {
            tag += c;
        }
    }
    return tag;
}

// A string field of the line protocol: quoted, its quotes and backslashes
// escaped with a backslash.
std::string InfluxString(const std::string& text) {
    std::string field = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') field += '\\';
        field += c;
    }
    return field + "\"";
}

std::string InfluxRecord(const Record& record) {
    const std::string reply = StringToUtf8(record.reply);
    std::string line;
    line.reserve(112 + reply.size() + record.error.size() + record.address.size());
    line += "sorvin,address=";
    line += InfluxTag(record.address);
    line += ",status=";
    line += StatusName(record.status);
    line += ' ';
    // The value field is written only for a reply that reads as a number. The reply field always
    // follows, so the comma after the value is never left hanging and the line has at least one
    // field.
    if (const std::optional<double> value = NumericReading(record.reply)) {
        line += "value=";
        line += PlainNumber(*value);
        line += ',';
    }
    line += "reply=";
    line += InfluxString(reply);
    line += ",duration_ms=";
    line += Milliseconds(record.tookUs);
    if (record.status == Status::Error) {
        line += ",error=";
        line += InfluxString(record.error);
        line += ",error_code=";
        line += InfluxString(record.code);
    }
    line += ' ';
    // The line protocol takes its time in nanoseconds unless told otherwise, hence sentUnixNs
    // here.
    line += std::to_string(record.sentUnixNs);
    line += '\n';
    return line;
}

// One row for each format, which lookup by value, lookup by name and Formats all read. The first
// row is also what FormatOf falls back to, so Text has to stay first.
constexpr FormatRow kFormats[] = {
    {Format::Text, "text", "each reply on a line of its own (default)", NoHeader, TextRecord},
    {Format::Csv, "csv",
     "a header, then timestamp,duration_ms,status,reply,error,\nerror_code,address", CsvHeader,
     CsvRecord},
    {Format::Json, "json",
     "one object a line, {\"timestamp\":..,\"duration_ms\":..,\n"
     "\"status\":..,\"reply\":..,\"address\":..}, with \"error\" and\n"
     "\"error_code\" after the reply when there was one",
     NoHeader, JsonRecord},
    {Format::Influx, "influx",
     "InfluxDB's line protocol, sorvin,address=..,status=..\n"
     "value=..,reply=\"..\",duration_ms=.. and the time in ns",
     NoHeader, InfluxRecord},
};

}  // namespace

std::span<const FormatRow> Formats() { return kFormats; }

const FormatRow& FormatOf(Format format) {
    for (const FormatRow& row : kFormats) {
        if (row.format == format) return row;
    }
    return kFormats[0];
}

// The name must match exactly, case included; an unknown one gives nullopt, unlike FormatOf, which
// always returns a row.
std::optional<Format> FormatNamed(std::string_view name) {
    for (const FormatRow& row : kFormats) {
        if (row.name == name) return row.format;
    }
    return std::nullopt;
}

std::string Header(Format format) { return FormatOf(format).header(); }

std::string FormatRecord(Format format, const Record& record) {
    return FormatOf(format).record(record);
}

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const char c : bytes) {
        // Unsigned, so that the shift below gives an index from 0 to 15: byte 0xAF becomes "af".
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

// Works on a copy, so the caller's record keeps its reply. The copy's reply is two hex digits for
// each byte received, which every format then prints like any other reply.
Record WithReplyBytes(const Record& record) {
    Record shown = record;
    shown.reply = Utf8ToString(Hex(record.bytes));
    return shown;
}

void SetSentAt(Record& record, std::int64_t unixNs) {
    using namespace std::chrono;
    record.sentUnixNs = unixNs;
    // Rounds down rather than toward zero, so times before 1970 follow the same rule: 1,999,999 ns
    // is 1 ms, and -1 ns is -1 ms.
    record.sentUnixMs = floor<milliseconds>(nanoseconds(unixNs)).count();
}

std::string FormatTimestamp(std::int64_t unixMs) {
    using namespace std::chrono;
    const sys_time<milliseconds> time{milliseconds(unixMs)};
    // Rounding down to the day keeps the time of day from going negative: -1 ms gives
    // 1969-12-31T23:59:59.999Z.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> clock{time - day};
    const int year = static_cast<int>(date.year());
    char text[40];
    char* at = text;
    // Four digits with leading zeros for years 0 to 9999. Other years take as many characters as
    // they need, and at moves on by the length snprintf returns.
    if (year >= 0 && year <= 9999) {
        PutDigits(at, static_cast<unsigned>(year), 4);
    } else {
        at += std::snprintf(text, sizeof text, "%d", year);
    }
    *at++ = '-';
    PutDigits(at, static_cast<unsigned>(date.month()), 2);
    *at++ = '-';
    PutDigits(at, static_cast<unsigned>(date.day()), 2);
    *at++ = 'T';
    PutDigits(at, static_cast<unsigned>(clock.hours().count()), 2);
    *at++ = ':';
    PutDigits(at, static_cast<unsigned>(clock.minutes().count()), 2);
    *at++ = ':';
    PutDigits(at, static_cast<unsigned>(clock.seconds().count()), 2);
    *at++ = '.';
    PutDigits(at, static_cast<unsigned>(clock.subseconds().count()), 3);
    *at++ = 'Z';
    return std::string(text, at);
}

// Line ends at the end are dropped first, so they leave no trailing blanks; each one inside
// becomes a blank. "a\r\nb\n" gives "a b".
std::string OneLine(const String& message) {
    std::string line = StringToUtf8(message);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    std::string joined;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Skips the CR of a CR LF pair, so that the LF alone adds the blank and the pair does not
        // count twice.
        if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') continue;
        joined += line[i] == '\r' || line[i] == '\n' ? ' ' : line[i];
    }
    return joined;
}

}  // namespace cli
