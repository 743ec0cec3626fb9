/*
 * Keeps running totals for each device and renders them as exposition text on request. Add finds
 * the record's device through Of, which appends an unknown address, and raises its counters; Text
 * walks the same devices_ vector once for each metric family and changes nothing. The two can
 * alternate freely, as the text holds totals since the start, not changes since the last call. An
 * index into devices_ also picks the device's label, so both keep one order.
 */
#include "Metrics.h"

#include "Summary.h"
#include "Text.h"

namespace cli {

namespace {

std::string Count(std::int64_t n) {
    return std::to_string(n);
}

// Microseconds in, seconds out: the bound 2500 becomes 0.0025. Times kept in milliseconds are
// multiplied by 1000 before they come here.
std::string Seconds(std::int64_t us) {
    return PlainNumber(static_cast<double>(us) / 1e6);
}

// One metric family: its help and type, then a sample for each device that
// has one (sample gives the lines of one device, each ending in a line feed;
// or nothing). A family without samples is left out.
template <typename Sample>
void Family(std::string& text, const std::vector<std::string>& labels, const char* name,
            const char* type, const char* help, Sample sample) {
    // The samples are collected first, because only they tell whether the family's two heading
    // lines belong in the text.
    std::string samples;
    for (std::size_t i = 0; i < labels.size(); ++i) samples += sample(i, labels[i]);
    if (samples.empty()) return;
    text += "# HELP ";
    text += name;
    text += ' ';
    text += help;
    text += "\n# TYPE ";
    text += name;
    text += ' ';
    text += type;
    text += '\n';
    text += samples;
}

// The labels go between the braces as they are, so their values must already be escaped and
// quoted.
std::string Line(const char* name, const std::string& labels, const std::string& value) {
    std::string line = name;
    line += '{';
    line += labels;
    line += "} ";
    line += value;
    line += '\n';
    return line;
}

}  // namespace

Metrics::Metrics(const std::vector<std::string>& addresses) {
    for (const std::string& address : addresses) Of(address);
}

// The reference points into devices_ and holds only until another address is appended, which may
// move the elements. The constructor comes through here too, so an address listed twice gets one
// entry.
Metrics::Device& Metrics::Of(const std::string& address) {
    for (Device& device : devices_)
        if (device.address == address) return device;
    devices_.push_back(Device{});
    devices_.back().address = address;
    return devices_.back();
}

void Metrics::Add(const Record& record) {
    Device& device = Of(record.address);
    // A reconnect returns before the exchange count, which keeps exchanges equal to misses plus
    // errors plus replies.
    if (record.status == Status::Reconnected) {
        ++device.reconnects;
        return;
    }
    ++device.exchanges;
    switch (record.status) {
    case Status::Timeout:
        ++device.misses;
        return;
    case Status::Error:
        ++device.errors;
        return;
    case Status::Ok:
    case Status::Reconnected:
        break;
    }
    ++device.replies;
    device.replyUsSum += record.tookUs;
    // Finds the first bound not below the time, since "le" includes its bound: 1000 us lands in
    // bucket 1, 1001 us in bucket 2. A time above the last bound gets no bucket and shows only in
    // replies.
    std::size_t bucket = 0;
    while (bucket < kReplyBucketsUs.size() && record.tookUs > kReplyBucketsUs[bucket]) ++bucket;
    if (bucket < kReplyBucketsUs.size()) ++device.buckets[bucket];
    // A reply that is not a number counts as answered above, but leaves the last reading and its
    // time as they were.
    if (const std::optional<double> value = NumericReading(record.reply)) {
        device.hasReading = true;
        device.reading = *value;
        device.readingUnixMs = record.sentUnixMs;
    }
}

std::string Metrics::Text() const {
    std::vector<std::string> labels;
    for (const Device& device : devices_)
        labels.push_back("address=\"" + LabelValue(device.address) + "\"");
    const auto counter = [&](std::int64_t Device::*field, const char* name) {
        return [this, field, name](std::size_t i, const std::string& label) {
            return Line(name, label, Count(devices_[i].*field));
        };
    };
    std::string text;
    Family(text, labels, "sorvin_reading", "gauge", "The last numeric reading of the device.",
           [this](std::size_t i, const std::string& label) {
               const Device& device = devices_[i];
               return device.hasReading ? Line("sorvin_reading", label, PlainNumber(device.reading))
                                        : std::string();
           });
    Family(text, labels, "sorvin_reading_timestamp_seconds", "gauge",
           "When the request of the last numeric reading went out, in seconds since 1970-01-01 UTC.",
           [this](std::size_t i, const std::string& label) {
               const Device& device = devices_[i];
               return device.hasReading
                          ? Line("sorvin_reading_timestamp_seconds", label,
                                 Seconds(device.readingUnixMs * 1000))
                          : std::string();
           });
    Family(text, labels, "sorvin_exchanges_total", "counter",
           "Exchanges with the device, however they ended.",
           counter(&Device::exchanges, "sorvin_exchanges_total"));
    Family(text, labels, "sorvin_misses_total", "counter",
           "Exchanges without a reply within the deadline.",
           counter(&Device::misses, "sorvin_misses_total"));
    Family(text, labels, "sorvin_errors_total", "counter", "Exchanges that failed.",
           counter(&Device::errors, "sorvin_errors_total"));
    Family(text, labels, "sorvin_reconnects_total", "counter",
           "Connections made again after the link failed.",
           counter(&Device::reconnects, "sorvin_reconnects_total"));
    Family(text, labels, "sorvin_reply_duration_seconds", "histogram",
           "Time from the request to the reply, of the exchanges that were answered.",
           [this](std::size_t i, const std::string& label) {
               const Device& device = devices_[i];
               std::string lines;
               // The format wants each bucket to include the smaller ones. Replies of 700, 1000
               // and 200000 us are stored as 2 in bucket 1, and written as 0 for 0.0005, 2 from
               // 0.001 to 0.1, and 3 for +Inf.
               std::int64_t cumulative = 0;
               for (std::size_t b = 0; b < kReplyBucketsUs.size(); ++b) {
                   cumulative += device.buckets[b];
                   lines += Line("sorvin_reply_duration_seconds_bucket",
                                 label + ",le=\"" + Seconds(kReplyBucketsUs[b]) + "\"",
                                 Count(cumulative));
               }
               lines += Line("sorvin_reply_duration_seconds_bucket", label + ",le=\"+Inf\"",
                             Count(device.replies));
               lines += Line("sorvin_reply_duration_seconds_sum", label, Seconds(device.replyUsSum));
               lines += Line("sorvin_reply_duration_seconds_count", label, Count(device.replies));
               return lines;
           });
    return text;
}

// A single pass, so a backslash added here is not escaped again. The bytes of longer UTF-8
// sequences pass unchanged, as none of them equals an ASCII character.
std::string LabelValue(const std::string& utf8) {
    std::string value;
    value.reserve(utf8.size());
    for (const char c : utf8) {
        if (c == '\\' || c == '"') {
            value += '\\';
            value += c;
        } else if (c == '\n') {
            value += "\\n";
        } else {
            value += c;
        }
    }
    return value;
}

}  // namespace cli
