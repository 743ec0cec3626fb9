// The owed-reply rules without a socket: lines owed by readings that gave
// up, the tail of a line being dropped, and the one-second rule, all with
// given times. The same bytes give the same lines and errors however they
// are cut into chunks.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "IdException.h"
#include "LineReader.h"
#include "OwedReplies.h"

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

// The one-second rule: owed lines count as lost once the device has given no
// sign for a second since the last reply given up on or the last bytes.
TEST(OwedReplies, LostAfterASecondWithoutASign) {
    enum Sign { GiveUp, Heard };
    const struct {
        std::vector<std::pair<Sign, std::int64_t>> signs;
        std::int64_t now;
        bool lost;
    } cases[] = {
        {{}, 5000, false},  // nothing owed
        {{{GiveUp, 0}}, 999, false},
        {{{GiveUp, 0}}, 1000, true},
        {{{GiveUp, 0}, {Heard, 600}}, 1599, false},
        {{{GiveUp, 0}, {Heard, 600}}, 1600, true},
        {{{GiveUp, 0}, {GiveUp, 700}}, 1699, false},  // the second gives up later
        {{{Heard, 0}, {GiveUp, 2000}}, 2500, false},
        {{{GiveUp, 10'000'000'000}}, 10'000'001'000, true},
    };
    for (const auto& c : cases) {
        OwedReplies owed(kMax);
        for (const auto& [sign, at] : c.signs) {
            if (sign == GiveUp) owed.GiveUp(at);
            else owed.Heard(at);
        }
        EXPECT_EQ(owed.LostByNow(c.now), c.lost) << c.signs.size() << " signs, now " << c.now;
    }
}

TEST(OwedReplies, ForgettingDropsLinesAndTheTailCount) {
    OwedReplies owed(10);
    owed.GiveUp(0);
    owed.GiveUp(0);
    EXPECT_FALSE(owed.DropPart(10));
    EXPECT_EQ(owed.TailBytes(), 10u);
    owed.Forget();
    EXPECT_EQ(owed.Lines(), 0u);
    EXPECT_EQ(owed.TailBytes(), 0u);
    EXPECT_FALSE(owed.LostByNow(5000));
}

// The tail of an owed line is over-long exactly once, at the byte past the
// limit, and its count starts again with the next line or a discard.
TEST(OwedReplies, TailCrossesTheLimitOnce) {
    OwedReplies owed(10);
    owed.Owe();
    owed.Owe();
    EXPECT_FALSE(owed.DropPart(10));
    EXPECT_TRUE(owed.DropPart(1));
    EXPECT_FALSE(owed.DropPart(100));
    EXPECT_FALSE(owed.DropEnd(0));
    EXPECT_EQ(owed.Lines(), 1u);
    EXPECT_TRUE(owed.DropEnd(11));  // the next one, whole in one go
    EXPECT_EQ(owed.Lines(), 0u);
    owed.Owe();
    EXPECT_FALSE(owed.DropPart(8));
    owed.PaidByDiscard(0);
    EXPECT_FALSE(owed.DropPart(8));
    EXPECT_EQ(owed.TailBytes(), 8u);
}

}  // namespace
