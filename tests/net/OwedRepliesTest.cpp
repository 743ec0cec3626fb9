// The owed-reply rules without a socket: lines owed by readings that gave
// up, the tail of a line being dropped, and the one-second rule, all with
// given times. The same bytes give the same lines and errors however they
// are cut into chunks.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "IdException.h"
#include "LineReader.h"

namespace {

constexpr std::size_t kMax = LineReader::kMaxLineLength;

// What the reader gives for chunks appended one after another, taking lines
// after each chunk as a reading does: each line, and "!" for an over-long
// line. A reading ends at its first error; the next one starts afresh.
std::vector<std::string> Events(LineReader& reader, const std::vector<std::string>& chunks) {
    std::vector<std::string> events;
    for (const std::string& chunk : chunks) {
        reader.Append(chunk);
        try {
            while (auto line = reader.TakeLine('\n')) events.push_back(*line);
        } catch (const EIdReadLnMaxLineLengthExceeded&) {
            events.push_back("!");
        }
    }
    try {
        while (auto line = reader.TakeLine('\n')) events.push_back(*line);
    } catch (const EIdReadLnMaxLineLengthExceeded&) {
        events.push_back("!");
    }
    return events;
}

// An owed line longer than a line may be is over-long once, however its
// bytes arrive, and the line after it is taken as it stands.
TEST(OwedReplies, OverLongOwedLineCountsTheSameInAnyChunking) {
    const std::string owed = std::string(17000, '7') + "\n";
    const std::string stream = owed + "R2\n";
    const std::vector<std::vector<std::string>> chunkings = {
        {stream},
        {stream.substr(0, 16500), stream.substr(16500)},
        {stream.substr(0, kMax), stream.substr(kMax)},
        {stream.substr(0, kMax + 1), stream.substr(kMax + 1)},
        {stream.substr(0, owed.size()), stream.substr(owed.size())},
    };
    for (const auto& chunks : chunkings) {
        LineReader reader;
        reader.SkipNextLine();
        EXPECT_EQ(Events(reader, chunks), (std::vector<std::string>{"!", "R2"}))
            << chunks.front().size() << " bytes first";
    }
}

// An owed line of exactly the limit is dropped without an error.
TEST(OwedReplies, OwedLineOfTheLimitIsDroppedQuietly) {
    const std::string stream = std::string(kMax, '7') + "\nR2\n";
    for (const std::size_t first : {std::size_t{1}, kMax / 2, kMax, stream.size()}) {
        LineReader reader;
        reader.SkipNextLine();
        EXPECT_EQ(Events(reader, {stream.substr(0, first), stream.substr(first)}),
                  std::vector<std::string>{"R2"})
            << first;
    }
}

// After an over-long owed tail, neither a discard nor forgetting the owed
// lines leaves a count behind that makes a later reading fail with nothing
// received.
TEST(OwedReplies, NoStaleTailCountAfterDiscardOrForget) {
    enum class Then { Discard, ForgetAndOweAgain };
    for (const Then then : {Then::Discard, Then::ForgetAndOweAgain}) {
        LineReader reader;
        reader.SkipNextLine();
        EXPECT_EQ(Events(reader, {std::string(16500, 'x')}), std::vector<std::string>{"!"});
        if (then == Then::Discard) {
            reader.Discard('\n');
        } else {
            reader.ForgetLinesToSkip();
            reader.SkipNextLine();
        }
        EXPECT_EQ(Events(reader, {}), std::vector<std::string>{}) << static_cast<int>(then);
        EXPECT_EQ(Events(reader, {"x\nown\n"}), std::vector<std::string>{"own"})
            << static_cast<int>(then);
    }
}

}  // namespace
