// Differential fuzz target for the line reader, its owed lines and the reply
// decoding. The input is a chunking and a script: bytes from the device with
// owed lines, discards and forgets between them. The script fed in chunks of
// the given sizes must give the same lines and the same errors, in the same
// order, as the script fed byte by byte, and the buffer never holds more than
// one line's limit once the lines have been taken.
//
// As in the I/O handler, a reading ends at its first error, and the next
// thing after an error is a discard: until then bytes are only appended, and
// owing or forgetting waits for the discard too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "IdException.h"
#include "IdIOHandlerStack.h"
#include "LineReader.h"

namespace {

struct Step {
    enum Kind { Bytes, Owe, Discard, Forget } kind;
    std::string bytes;
};

// Script bytes: any byte but 0xFE stands for itself; 0xFE and the byte k
// after it stand for: k%5 == 0 a byte 0xFE, 1 a line owed, 2 a discard, 3 a
// forget, 4 a run of (n%33)*1024 copies of the byte c given by the two bytes
// n and c after k.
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
        switch (k % 5) {
        case 0: bytes().push_back('\xFE'); break;
        case 1: steps.push_back({Step::Owe, {}}); break;
        case 2: steps.push_back({Step::Discard, {}}); break;
        case 3: steps.push_back({Step::Forget, {}}); break;
        default:
            if (i + 2 < in.size()) {
                bytes().append(static_cast<unsigned char>(in[i + 1]) % 33 * 1024, in[i + 2]);
                i += 2;
            }
        }
    }
    return steps;
}

struct Outcome {
    std::vector<std::string> events;  // each line, and "!" for an over-long one
    std::size_t owedAtEnd = 0;
    bool operator==(const Outcome&) const = default;
};

class Feeder {
public:
    explicit Feeder(const std::vector<std::size_t>& chunks) : chunks_(chunks) {}

    Outcome Run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            switch (step.kind) {
            case Step::Bytes: Append(step.bytes); break;
            case Step::Owe: if (!ended_) reader_.SkipNextLine(); break;
            case Step::Discard: reader_.Discard('\n'); ended_ = false; TakeLines(); break;
            case Step::Forget: if (!ended_) reader_.ForgetLinesToSkip(); break;
            }
        }
        outcome_.owedAtEnd = ended_ ? 0 : reader_.Owed().Lines();
        return outcome_;
    }

private:
    void Append(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t size = std::min(chunks_[next_++ % chunks_.size()], bytes.size());
            reader_.Append(bytes.substr(0, size));
            bytes.remove_prefix(size);
            TakeLines();
        }
    }

    // Takes every whole line, as a reading does after each receive.
    void TakeLines() {
        if (ended_) return;
        try {
            while (auto line = reader_.TakeLine('\n')) {
                outcome_.events.push_back(*line);
                for (const char16_t c : DecodeAscii7(*line)) {
                    if (c > 0x7F && c != 0xFFFD) __builtin_trap();
                }
            }
        } catch (const EIdReadLnMaxLineLengthExceeded&) {
            outcome_.events.push_back("!");
            ended_ = true;
            return;
        }
        if (reader_.Size() > LineReader::kMaxLineLength) __builtin_trap();
    }

    const std::vector<std::size_t>& chunks_;
    std::size_t next_ = 0;
    LineReader reader_;
    Outcome outcome_;
    bool ended_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte says how many of the following bytes give chunk sizes.
    const std::size_t chunkBytes = std::min<std::size_t>(data[0] % 8 + 1, size - 1);
    std::vector<std::size_t> chunks;
    for (std::size_t i = 1; i <= chunkBytes; ++i) {
        chunks.push_back(
            static_cast<std::size_t>(data[i]) * 97 % TIdIOHandlerStack::kRecvBufferSize + 1);
    }
    const std::vector<Step> steps = ParseScript(std::string_view(
        reinterpret_cast<const char*>(data) + 1 + chunkBytes, size - 1 - chunkBytes));
    const std::vector<std::size_t> oneByte{1};
    const Outcome dripped = Feeder(oneByte).Run(steps);
    const Outcome chunked = Feeder(chunks).Run(steps);
    if (!(dripped == chunked)) __builtin_trap();
    return 0;
}
