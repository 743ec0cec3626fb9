// Fuzz target for the line reader and the reply decoding. The input is split
// into a byte stream and a chunking: the same stream fed in any chunks must
// give the same lines and the same error at the same place as when it is fed
// byte by byte, and the buffer must never hold more than one line's limit
// plus one receive.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "IdException.h"
#include "IdIOHandlerStack.h"
#include "LineReader.h"

namespace {

struct Outcome {
    std::vector<String> lines;
    bool overLong = false;
    bool operator==(const Outcome&) const = default;
};

// Feeds the stream in chunks of the given sizes (cycled), taking every
// whole line after each chunk, as the reading does after each receive.
Outcome Feed(std::string_view stream, const std::vector<std::size_t>& chunks) {
    LineReader reader;
    Outcome outcome;
    std::size_t at = 0;
    for (std::size_t k = 0; at < stream.size(); ++k) {
        const std::size_t size = std::min(chunks[k % chunks.size()], stream.size() - at);
        reader.Append(stream.substr(at, size));
        at += size;
        try {
            while (auto line = reader.TakeLine('\n')) outcome.lines.push_back(DecodeAscii7(*line));
        } catch (const EIdReadLnMaxLineLengthExceeded&) {
            outcome.overLong = true;
            return outcome;
        }
        if (reader.Size() > LineReader::kMaxLineLength + TIdIOHandlerStack::RecvBufferSize) {
            __builtin_trap();
        }
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte says how many of the following bytes give chunk sizes.
    const std::size_t chunkBytes = std::min<std::size_t>(data[0] % 8 + 1, size - 1);
    std::vector<std::size_t> chunks;
    for (std::size_t i = 1; i <= chunkBytes; ++i) {
        chunks.push_back(static_cast<std::size_t>(data[i]) * 97 % TIdIOHandlerStack::RecvBufferSize + 1);
    }
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1 + chunkBytes,
                                  size - 1 - chunkBytes);
    // Streams over the limit without a line end must fail, whatever the chunking:
    // a long run repeats the input so that the limit is reached.
    std::string repeated(stream);
    if (!stream.empty() && data[0] & 0x80) {
        while (repeated.size() <= LineReader::kMaxLineLength) repeated += stream;
    }
    const Outcome dripped = Feed(repeated, {1});
    const Outcome chunked = Feed(repeated, chunks);
    if (!(dripped == chunked)) __builtin_trap();
    for (const String& line : dripped.lines) {
        for (char16_t c : line) {
            if (c > 0x7F && c != 0xFFFD) __builtin_trap();
        }
    }
    return 0;
}
