// What sorvin-cli prints for each exchange, in its three formats, made from
// clock readings passed in (so that it can be tested without a clock):
//   text  the reply on a line of its own (an empty line for a miss or an
//         error), its control characters, DEL and backslashes shown as
//         \xNN and \\ so that a reply can neither move the cursor nor end
//         the line early
//   csv   a header line, then timestamp,duration_ms,status,reply,error
//   json  one object a line: {"timestamp":..,"duration_ms":..,"status":..,
//         "reply":..}, with "error":.. after the reply for an error
// The status is "ok", "timeout" or "error". Everything is UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Arguments.h"

namespace cli {

// How an exchange ended: with a reply line (which may be empty), with no
// reply within the deadline, or with an error (its message in the record).
enum class Status { Ok, Timeout, Error };

struct Record {
    std::int64_t sentUnixMs = 0;  // when the request went out, ms since 1970-01-01 UTC
    std::int64_t tookUs = 0;      // from the request to the reply, or to the deadline
    Status status = Status::Ok;
    String reply;                 // trimmed; empty for a timeout or an error
    std::string error;            // Error only: the message, one line, UTF-8
};

std::string_view StatusName(Status status);

std::string Header(Format format);
std::string FormatRecord(Format format, const Record& record);

// ISO 8601 in UTC with milliseconds: 2026-12-21T01:42:19.123Z.
std::string FormatTimestamp(std::int64_t unixMs);

// A message on one line: line ends inside become blanks, those at the end go.
std::string OneLine(const String& message);

}  // namespace cli
