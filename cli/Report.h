// What sorvin-cli prints for each exchange, in each of its formats, made from
// clock readings passed in (so that it can be tested without a clock):
//   text  the reply on a line of its own (an empty line for a miss or an
//         error), its control characters, DEL and backslashes shown as
//         \xNN and \\ so that a reply can neither move the cursor nor end
//         the line early
//   csv   a header line, then timestamp,duration_ms,status,reply,error,
//         error_code,address; a field is quoted when it holds a comma, a
//         quote, a control character or DEL, and a NUL is written as \x00
//   json  one object a line: {"timestamp":..,"duration_ms":..,"status":..,
//         "reply":..,"address":..}, with "error":.. and "error_code":.. after
//         the reply for an error
//   influx  InfluxDB's line protocol, a point a line:
//         sorvin,address=..,status=.. value=..,reply="..",duration_ms=..[,
//         error="..",error_code=".."] TIME: value only for a numeric reply,
//         TIME the request's in ns; the address tag escaped by the protocol's
//         rules, its control characters (and a backslash at its end) as \xNN
// The status is "ok", "timeout", "error" or "reconnected"; error_code is the failure's name
// (device::ErrorCodeName), empty when it has none. Everything is UTF-8.
//
// Each format is one row of Formats(): its name on the command line, its
// line in the usage text, its header and its record. A format is added there
// and nowhere else (but for its value in Format).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "SysUtils.h"

namespace cli {

enum class Format { Text, Csv, Json, Influx };

// How an exchange ended: with a reply line (which may be empty), with no
// reply within the deadline, or with an error (its message in the record).
// Reconnected is no exchange: the link was connected again after it failed
// (--reconnect), tookUs the time without it.
enum class Status { Ok, Timeout, Error, Reconnected };

struct Record {
    std::int64_t sentUnixMs = 0;  // when the request went out, ms since 1970-01-01 UTC
    std::int64_t tookUs = 0;      // from the request to the reply, or to the deadline
    Status status = Status::Ok;
    String reply{};               // trimmed; empty for a timeout or an error
    std::string error{};          // Error only: the message, one line, UTF-8
    std::string address{};        // the device's address as it was given, UTF-8
    std::string code{};           // Error only: the failure's name (device::ErrorCodeName)
    std::string bytes{};          // the reply line as the device sent it, without CR LF
    std::int64_t sentUnixNs = 0;  // sentUnixMs in ns, as finely as the system clock tells it
};

struct FormatRow {
    Format format;
    std::string_view name;   // as --format takes it
    std::string_view usage;  // what it writes, for the usage text; lines after the
                             // first continue it
    std::string (*header)();
    std::string (*record)(const Record& record);
};

// Every format, the default (text) first.
std::span<const FormatRow> Formats();
const FormatRow& FormatOf(Format format);
std::optional<Format> FormatNamed(std::string_view name);

std::string_view StatusName(Status status);

std::string Header(Format format);
std::string FormatRecord(Format format, const Record& record);

// Two lower-case hex digits a byte: "31322e35" for "12.5".
std::string Hex(std::string_view bytes);

// The record as --reply-bytes hex shows it: its reply is the hex of the bytes
// the device sent, whatever they are.
Record WithReplyBytes(const Record& record);

// Sets both of the record's times from one reading in ns since 1970.
void SetSentAt(Record& record, std::int64_t unixNs);

// ISO 8601 in UTC with milliseconds: 2026-12-21T01:42:19.123Z. Written digit
// by digit, without printf's parsing of a format, since it runs per record.
std::string FormatTimestamp(std::int64_t unixMs);

// A message on one line: line ends inside become blanks, those at the end go.
std::string OneLine(const String& message);

}  // namespace cli
