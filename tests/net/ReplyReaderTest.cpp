// The reply reader without a socket, with given times: the replies owed by
// readings that gave up and until when they may come, what pays them, the
// rest of a line whose beginning was dropped, and an over-long reply, said
// once. The same bytes give the same replies and errors however they are
// cut into chunks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "IdException.h"
#include "ReplyReader.h"

namespace {

constexpr std::size_t kMax = device::kMaxLineLength;
constexpr std::int64_t kOwedFor = device::kOwedFor.count();

// The reply reader with its times given in milliseconds from a fixed origin,
// so that the cases below read as a timeline.
class ReplyReader {
public:
    void Append(std::string_view bytes) { reader_.Append(bytes); }
    std::optional<std::string> TakeReply(char terminator) { return reader_.TakeLine(terminator); }
    void GiveUp(std::int64_t startedMs) { reader_.GiveUp(At(startedMs)); }
    void Drop(char terminator, std::int64_t nowMs) { reader_.Drop(terminator, At(nowMs)); }
    std::optional<std::int64_t> OwedUntil(std::int64_t nowMs) const {
        const auto until = reader_.OwedUntil(At(nowMs));
        if (!until) return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(*until - At(0)).count();
    }
    bool DroppingTail() const { return reader_.DroppingTail(); }
    void Clear() { reader_.Clear(); }
    std::size_t Size() const { return reader_.Size(); }
    std::string_view Bytes() const { return reader_.Bytes(); }

private:
    static MonotonicClock::time_point At(std::int64_t ms) {
        return MonotonicClock::time_point{} + std::chrono::hours(1) + std::chrono::milliseconds(ms);
    }
    device::ReplyReader reader_;
};

// What a reading gets from chunks appended one after another, taking replies
// after each as the I/O handler does: each line, and "!" for an over-long
// one. A reading ends at its first error; later chunks are only appended.
std::vector<std::string> Read(ReplyReader& reader, const std::vector<std::string>& chunks) {
    std::vector<std::string> events;
    bool ended = false;
    const auto take = [&] {
        if (ended) return;
        try {
            while (auto line = reader.TakeReply('\n')) events.push_back(*line);
        } catch (const EIdReadLnMaxLineLengthExceeded&) {
            events.push_back("!");
            ended = true;
        }
    };
    take();
    for (const std::string& chunk : chunks) {
        reader.Append(chunk);
        take();
    }
    return events;
}

// Chunks arriving before a request, as the I/O handler drops them: each is
// appended and everything buffered dropped.
void DropAsTheyCome(ReplyReader& reader, const std::vector<std::string>& chunks,
                    std::int64_t nowMs) {
    reader.Drop('\n', nowMs);
    for (const std::string& chunk : chunks) {
        reader.Append(chunk);
        reader.Drop('\n', nowMs);
    }
}

std::vector<std::string> Cut(const std::string& bytes, const std::vector<std::size_t>& at) {
    std::vector<std::string> chunks;
    std::size_t from = 0;
    for (const std::size_t to : at) {
        chunks.push_back(bytes.substr(from, to - from));
        from = to;
    }
    chunks.push_back(bytes.substr(from));
    return chunks;
}

std::vector<std::string> RandomChunks(const std::string& bytes, unsigned seed, std::size_t most) {
    std::mt19937 random(seed);
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t size = std::uniform_int_distribution<std::size_t>(1, most)(random);
        chunks.push_back(bytes.substr(at, size));
        at += size;
    }
    return chunks;
}

// A reply of 40,000 bytes: its reading reports it once, at the byte past
// the limit or at its LF, wherever the line is cut between that reading,
// the next exchange's drop and the next reading, which gets its own reply.
TEST(ReplyReader, OverLongReplyIsReportedOnceHoweverItArrives) {
    const std::string line = std::string(40000, '9') + "\r\n";
    const std::string next = "R2\r\n";
    // Bytes of the line that come during its reading, during the next drop,
    // and the rest with the next reply during the next reading.
    const std::vector<std::pair<std::size_t, std::size_t>> splits = {
        {kMax + 1, kMax + 1}, {kMax + 1, 20000}, {kMax + 2, kMax + 2}, {32768, 32768},
        {kMax + 1, line.size()}, {line.size(), line.size()}, {line.size() - 1, line.size() - 1},
    };
    for (const auto& [reading, drop] : splits) {
        for (const std::size_t most : {std::size_t{1000}, std::size_t{40000}}) {
            ReplyReader reader;
            EXPECT_EQ(Read(reader, RandomChunks(line.substr(0, reading), 1, most)),
                      std::vector<std::string>{"!"})
                << reading << "/" << drop << " in chunks of up to " << most;
            DropAsTheyCome(reader, RandomChunks(line.substr(reading, drop - reading), 2, most),
                           0);
            EXPECT_EQ(Read(reader, RandomChunks(line.substr(drop) + next, 3, most)),
                      std::vector<std::string>{"R2"})
                << reading << "/" << drop << " in chunks of up to " << most;
        }
    }
}

// Three megabytes without an LF, over many exchanges: said once, then
// dropped as it comes until its LF, whatever comes in between.
TEST(ReplyReader, EndlessLineIsReportedOnce) {
    ReplyReader reader;
    EXPECT_EQ(Read(reader, {std::string(kMax, '7'), "7"}), std::vector<std::string>{"!"});
    EXPECT_EQ(reader.Size(), 0u);
    for (int exchange = 0; exchange < 100; ++exchange) {
        DropAsTheyCome(reader, {std::string(15000, '7')}, 0);
        EXPECT_EQ(Read(reader, {std::string(15000, '7')}), std::vector<std::string>{})
            << exchange;
        EXPECT_EQ(reader.Size(), 0u);
    }
    EXPECT_EQ(Read(reader, {"7\r\nown\r\n"}), std::vector<std::string>{"own"});
}

// Until when a reply given up on may come: a second from the start of the
// reading that gave up on it, whatever comes meanwhile.
TEST(ReplyReader, OwedForASecondFromItsReadingsStart) {
    const struct {
        std::vector<std::int64_t> gaveUp;  // the readings' starts
        std::int64_t now;
        std::optional<std::int64_t> until;
    } cases[] = {
        {{}, 5000, std::nullopt},
        {{0}, 0, kOwedFor},
        {{0}, 999, kOwedFor},
        {{0}, 1000, std::nullopt},
        {{0, 700}, 500, kOwedFor},  // the oldest first
        {{0, 700}, 1000, 1700},
        {{0, 700}, 1700, std::nullopt},
        {{10'000'000'000}, 10'000'000'999, 10'000'001'000},
    };
    for (const auto& c : cases) {
        ReplyReader reader;
        for (const std::int64_t start : c.gaveUp) reader.GiveUp(start);
        EXPECT_EQ(reader.OwedUntil(c.now), c.until)
            << c.gaveUp.size() << " given up, now " << c.now;
    }
}

// Bytes of a line whose beginning was dropped are no sign of the owed reply:
// they neither pay it nor keep it owed longer.
TEST(ReplyReader, TailOfADroppedLineNeitherPaysNorExtends) {
    ReplyReader reader;
    reader.Append("12.");
    reader.Drop('\n', 0);  // nothing owed: an extra line cut
    reader.GiveUp(100);
    DropAsTheyCome(reader, {"34", "5\r\n"}, 600);
    EXPECT_EQ(reader.OwedUntil(600), 100 + kOwedFor);
    EXPECT_EQ(reader.OwedUntil(100 + kOwedFor), std::nullopt);
}

// What a drop before the next request does with the replies owed: each line
// it holds whole, ends or cuts pays one, oldest first, once those whose time
// is up are lost; the tail of a line cut before, or of an over-long reply,
// pays none.
TEST(ReplyReader, LinesThatComeBeforeTheRequestPayTheOwedReplies) {
    // What is there before the replies are given up on: bytes buffered, an
    // over-long reply reported, or a line cut by a drop while nothing was
    // owed (an extra line).
    enum Before { Buffered, OverLong, CutExtraLine };
    const struct {
        const char* what;
        std::vector<std::int64_t> gaveUp;
        Before kind;
        std::string before;
        std::vector<std::string> chunks;  // dropped as they come at 500 ms
        std::optional<std::int64_t> until;  // owed at 500 ms afterwards
    } cases[] = {
        {"a late line", {0}, Buffered, "", {"late\r\n"}, std::nullopt},
        {"a late line in drops", {0}, Buffered, "", {"la", "te", "\r\n"}, std::nullopt},
        {"a late line buffered", {0}, Buffered, "late\r\n", {}, std::nullopt},
        {"a line begun pays at once", {0}, Buffered, "", {"12."}, std::nullopt},
        {"one of two", {0, 100}, Buffered, "", {"a\r\n"}, 1100},
        {"two of two", {0, 100}, Buffered, "a\r\nb", {}, std::nullopt},
        {"two in one chunk", {0, 100}, Buffered, "", {"a\r\nb\r\n"}, std::nullopt},
        {"nothing came", {0}, Buffered, "", {}, 1000},
        {"the line pays the live one", {-700, 0}, Buffered, "", {"a\r\n"}, std::nullopt},
        {"an over-long reply's end", {0}, OverLong, std::string(kMax + 1, '9'), {"9\r\n"}, 1000},
        {"an extra line's end", {0}, CutExtraLine, "L", {"2\r\n"}, 1000},
    };
    for (const auto& c : cases) {
        ReplyReader reader;
        reader.Append(c.before);
        if (c.kind == OverLong) EXPECT_EQ(Read(reader, {}), std::vector<std::string>{"!"});
        if (c.kind == CutExtraLine) reader.Drop('\n', -1);
        for (const std::int64_t start : c.gaveUp) reader.GiveUp(start);
        DropAsTheyCome(reader, c.chunks, 500);
        EXPECT_EQ(reader.OwedUntil(500), c.until) << c.what;
        EXPECT_EQ(reader.Size(), 0u) << c.what;
    }
}

// A drop that cuts a line drops its rest too, whenever that comes, and the
// reading after it gets the line after that.
TEST(ReplyReader, CutLineHasItsRestDroppedWheneverItComes) {
    const struct {
        const char* buffered;
        std::vector<std::string> later;  // chunks of the next reading
        std::vector<std::string> replies;
    } cases[] = {
        {"12.", {"5\r\n7\r\n"}, {"7"}},
        {"12.", {"", "5", "\r\n", "7\r\n"}, {"7"}},
        {"1\r\n", {"7\r\n"}, {"7"}},  // cut at a line end: nothing to drop
        {"", {"7\r\n"}, {"7"}},
        {"12.", {"5"}, {}},  // the rest is not over yet
        {"12.", {std::string(3 * kMax, '5'), "\r\n7\r\n"}, {"7"}},  // however long
    };
    for (const auto& c : cases) {
        ReplyReader reader;
        reader.Append(c.buffered);
        reader.Drop('\n', 0);
        EXPECT_EQ(Read(reader, c.later), c.replies) << c.buffered;
        EXPECT_LE(reader.Size(), 2u) << c.buffered;
    }
}

TEST(ReplyReader, RestAwaitedAcrossEmptyDropsStaysAwaited) {
    ReplyReader reader;
    reader.Append("12.");
    reader.Drop('\n', 0);
    EXPECT_TRUE(reader.DroppingTail());
    EXPECT_EQ(Read(reader, {}), std::vector<std::string>{});
    reader.Drop('\n', 0);  // nothing buffered: the rest is still to come
    EXPECT_EQ(Read(reader, {"5\r\n8\r\n"}), std::vector<std::string>{"8"});
    EXPECT_FALSE(reader.DroppingTail());
}

// Nothing is owed while a reading runs: it takes the first whole line that
// comes, even with replies still owed, which are the settling's.
TEST(ReplyReader, ReadingTakesTheFirstLineWhateverIsOwed) {
    ReplyReader reader;
    reader.GiveUp(0);
    EXPECT_EQ(Read(reader, {"R1", "\r\n"}), std::vector<std::string>{"R1"});
    EXPECT_EQ(reader.OwedUntil(10), kOwedFor);
}

TEST(ReplyReader, ClearForgetsEverything) {
    ReplyReader reader;
    reader.GiveUp(0);
    reader.Append("12.");
    reader.Drop('\n', 0);
    reader.GiveUp(100);
    reader.Append("5");
    reader.Clear();
    EXPECT_EQ(reader.OwedUntil(100), std::nullopt);
    EXPECT_FALSE(reader.DroppingTail());
    EXPECT_EQ(reader.Size(), 0u);
    EXPECT_EQ(Read(reader, {"\r\nown\r\n"}), (std::vector<std::string>{"", "own"}));
}

// One stream of replies, extra lines, cut lines and over-long lines, drops
// at fixed places: cut into chunks any way, it gives the same replies and
// errors, and the same replies owed at the end.
TEST(ReplyReader, SameRepliesHoweverTheBytesAreCut) {
    struct Phase {
        bool drop;
        std::string bytes;
    };
    const std::vector<Phase> phases = {
        {false, "R1\r\nextra\r\nR"},  {true, "1b"},
        {false, "\r\nR2\r\n"},        {true, "late\r\n" + std::string(20000, 'x')},
        {false, "x\r\nR3\r\n"},       {false, std::string(kMax + 10, 'y') + "\r\nR4"},
        {true, "\r\n"},               {false, "R5\r\n"},
    };
    const auto run = [&](unsigned seed, std::size_t most) {
        ReplyReader reader;
        std::vector<std::string> events;
        std::int64_t now = 0;
        for (const Phase& phase : phases) {
            const auto chunks = RandomChunks(phase.bytes, seed++, most);
            if (phase.drop) {
                reader.GiveUp(now);
                DropAsTheyCome(reader, chunks, now += 100);
            } else {
                const auto got = Read(reader, chunks);
                events.insert(events.end(), got.begin(), got.end());
                events.push_back("|");
            }
        }
        events.push_back(reader.OwedUntil(now) ? "owed" : "settled");
        return events;
    };
    const std::vector<std::string> expected = {"R1", "extra", "|", "R2", "|", "R3", "|", "!",
                                               "|",  "R5",    "|", "settled"};
    EXPECT_EQ(run(1, 100000), expected);
    for (unsigned seed = 1; seed <= 30; ++seed) {
        EXPECT_EQ(run(seed * 7, 1), expected) << "dripped, seed " << seed;
        EXPECT_EQ(run(seed, 5000), expected) << "seed " << seed;
    }
}

}  // namespace
