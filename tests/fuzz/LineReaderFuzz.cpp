// Differential fuzz target for the reply reader (the line reader, the replies
// owed and the rest of a dropped line) and the reply decoding. The input is a
// chunking and a script: bytes from the device, readings that give up, and
// the phases in which the bytes come, a reading (replies taken after each
// chunk) or the time before a request (each chunk dropped), with the clock
// moving on between steps. The script fed in chunks of the given sizes must
// give the same replies and errors, in the same order, and the same replies
// owed at the end, as the script fed byte by byte. The replies and errors
// must be whole lines of the byte stream, in order: an error for a line over
// the limit, said at most once for it, and a reply for a line within it. The
// buffer never holds more than one line's limit once the replies have been
// taken.
//
// As in the I/O handler, a reading ends at its first error: the bytes after
// it are only buffered until the next reading or drop.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <chrono>
#include <vector>

#include "IdException.h"
#include "ClientSocket.h"
#include "ReplyReader.h"

namespace {

struct Step {
    enum Kind { Bytes, GiveUp, Drop, Read, Tick } kind;
    std::string bytes;  // Bytes: the bytes; Tick: one byte, how far the clock moves
};

// Script bytes: any byte but 0xFE stands for itself; 0xFE and the byte k
// after it stand for: k%6 == 0 a byte 0xFE, 1 a reading that gives up, 2 a
// drop phase, 3 a reading phase, 4 a run of (n%33)*1024 copies of the byte c
// given by the two bytes n and c after k, 5 the clock moving on by (n%8)*200
// ms for the byte n after k.
std::vector<Step> ParseScript(std::string_view in) {
    std::vector<Step> steps;
    const auto bytes = [&]() -> std::string& {
        if (steps.empty() || steps.back().kind != Step::Bytes) steps.push_back({Step::Bytes, {}});
        return steps.back().bytes;
    };
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (static_cast<unsigned char>(in[i]) != 0xFE || i + 1 == in.size()) {
            bytes().push_back(in[i]);
            continue;
        }
        const auto k = static_cast<unsigned char>(in[++i]);
        switch (k % 6) {
        case 0: bytes().push_back('\xFE'); break;
        case 1: steps.push_back({Step::GiveUp, {}}); break;
        case 2: steps.push_back({Step::Drop, {}}); break;
        case 3: steps.push_back({Step::Read, {}}); break;
        case 4:
            if (i + 2 < in.size()) {
                bytes().append(static_cast<unsigned char>(in[i + 1]) % 33 * 1024, in[i + 2]);
                i += 2;
            }
            break;
        default:
            if (i + 1 < in.size()) steps.push_back({Step::Tick, std::string(1, in[++i])});
        }
    }
    return steps;
}

// Stands for an over-long line among the replies; no line holds an LF.
const std::string kOverLong = "\n!";

struct Outcome {
    std::vector<std::string> events;  // each reply, and kOverLong for an over-long line
    std::int64_t owedUntilAtEnd = -1;
    bool operator==(const Outcome&) const = default;
};

class Feeder {
    static MonotonicClock::time_point At(std::int64_t ms) {
        return MonotonicClock::time_point{} + std::chrono::milliseconds(ms);
    }

public:
    explicit Feeder(const std::vector<std::size_t>& chunks) : chunks_(chunks) {}

    Outcome Run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            switch (step.kind) {
            case Step::Bytes: Append(step.bytes); break;
            case Step::GiveUp: reader_.GiveUp(At(nowMs_)); break;
            case Step::Drop: dropping_ = true; reader_.Drop('\n', At(nowMs_)); break;
            case Step::Read: dropping_ = false; ended_ = false; TakeReplies(); break;
            case Step::Tick: nowMs_ += static_cast<unsigned char>(step.bytes[0]) % 8 * 200; break;
            }
        }
        const auto owed = reader_.OwedUntil(At(nowMs_));
        outcome_.owedUntilAtEnd = owed ? owed->time_since_epoch().count() : -1;
        return outcome_;
    }

private:
    void Append(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t size = std::min(chunks_[next_++ % chunks_.size()], bytes.size());
            reader_.Append(bytes.substr(0, size));
            bytes.remove_prefix(size);
            if (dropping_) {
                reader_.Drop('\n', At(nowMs_));
            } else {
                TakeReplies();
            }
        }
    }

    // Takes every whole line, as a reading does after each receive.
    void TakeReplies() {
        if (ended_) return;
        try {
            while (auto line = reader_.TakeLine('\n')) {
                outcome_.events.push_back(*line);
                for (const char16_t c : device::DecodeAscii7(*line)) {
                    if (c > 0x7F && c != 0xFFFD) __builtin_trap();
                }
            }
        } catch (const EIdReadLnMaxLineLengthExceeded&) {
            outcome_.events.push_back(kOverLong);
            ended_ = true;
            return;
        }
        if (reader_.Size() > device::kMaxLineLength) __builtin_trap();
    }

    const std::vector<std::size_t>& chunks_;
    std::size_t next_ = 0;
    device::ReplyReader reader_;
    Outcome outcome_;
    std::int64_t nowMs_ = 0;
    bool dropping_ = false;
    bool ended_ = false;
};

// True when the events are lines of the stream in order, each kOverLong a line
// longer than the limit (the last one may still be arriving), each reply a
// line within it as the framing gives it.
bool EventsAreLinesOfTheStream(const std::vector<std::string>& events,
                               const std::vector<Step>& steps) {
    std::string stream;
    for (const Step& step : steps) {
        if (step.kind == Step::Bytes) stream += step.bytes;
    }
    std::size_t from = 0;
    for (const std::string& event : events) {
        for (;;) {
            if (from > stream.size()) return false;
            const std::size_t lf = stream.find('\n', from);
            const std::size_t end = lf == std::string::npos ? stream.size() : lf;
            std::string_view line(stream.data() + from, end - from);
            from = end + 1;
            const bool overLong = line.size() > device::kMaxLineLength;
            if (event == kOverLong && overLong) break;
            if (lf == std::string::npos) continue;  // a reply needs its LF
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (event != kOverLong && !overLong && line == event) break;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte says how many of the following bytes give chunk sizes.
    const std::size_t chunkBytes = std::min<std::size_t>(data[0] % 8 + 1, size - 1);
    std::vector<std::size_t> chunks;
    for (std::size_t i = 1; i <= chunkBytes; ++i) {
        chunks.push_back(
            static_cast<std::size_t>(data[i]) * 97 % sock::ClientSocket::kReceiveSize + 1);
    }
    const std::vector<Step> steps = ParseScript(std::string_view(
        reinterpret_cast<const char*>(data) + 1 + chunkBytes, size - 1 - chunkBytes));
    const std::vector<std::size_t> oneByte{1};
    const Outcome dripped = Feeder(oneByte).Run(steps);
    const Outcome chunked = Feeder(chunks).Run(steps);
    if (!(dripped == chunked)) __builtin_trap();
    if (!EventsAreLinesOfTheStream(chunked.events, steps)) __builtin_trap();
    return 0;
}
