// The line reader on its own: framing, the line length limit, and the wire
// encoding of texts in both directions.
#include <gtest/gtest.h>

#include <optional>

#include <random>
#include <vector>

#include "IdException.h"
#include "LineReader.h"

namespace {

using device::DecodeAscii7;
using device::DecodeAscii7Trimmed;
using device::EncodeAscii7;
using device::LineReader;

// Counts the bytes before the LF, with a CR that gets dropped included and the LF itself left out.
// The cases below sit at this value and one past it.
const std::size_t kMax = device::kMaxLineLength;

// What one feeding yields: the lines in the order they were taken, and the bytes still buffered
// once the last chunk is in.
struct Framed {
    std::vector<std::string> lines;
    std::string rest;
};

enum class Taking { AppendThenTake, AppendAndTake };

// Feeds the chunks one after another and takes every whole line after each:
// by Append and TakeLine, or by AppendAndTakeLine and TakeLine for the rest.
Framed Feed(const std::vector<std::string>& chunks, Taking taking = Taking::AppendThenTake) {
    // One reader lives through all chunks, so a line may begin in one chunk and end in a later
    // one. An over-long line is not caught here; its exception leaves Feed.
    LineReader reader;
    Framed out;
    for (const auto& chunk : chunks) {
        if (taking == Taking::AppendThenTake) {
            reader.Append(chunk);
        } else if (auto line = reader.AppendAndTakeLine(chunk, '\n')) {
            // AppendAndTakeLine hands out one line at most, the oldest. It is stored before the
            // loop below takes the others, which keeps the lines in stream order.
            out.lines.push_back(*line);
        }
        while (auto line = reader.TakeLine('\n')) out.lines.push_back(*line);
    }
    out.rest = std::string(reader.Bytes());
    return out;
}

// One chunk per byte, so a CR and its LF come in separate appends and the CR has to be found among
// bytes already buffered.
std::vector<std::string> Drip(const std::string& bytes) {
    std::vector<std::string> chunks;
    for (const char b : bytes) chunks.emplace_back(1, b);
    return chunks;
}

// Cuts the bytes into chunks of 0 to 5. A draw of 0 adds an empty chunk and moves nothing, so
// appending nothing is tried too. substr shortens the last chunk: with 2 bytes left and a draw of
// 5 it holds 2, and the position past the end stops the loop.
std::vector<std::string> RandomChunks(const std::string& bytes, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 5)(random);
        chunks.push_back(bytes.substr(at, size));
        at += size;
    }
    return chunks;
}

struct FramingCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
    std::string rest;
};

// Only the single CR directly before an LF is dropped; other CRs are data. The NUL case gives its
// lengths, 6 bytes in and 5 out, because a plain literal would end at the NUL.
const FramingCase kFraming[] = {
    {"CR LF", "0\r\n", {"0"}, ""},
    {"LF", "0\n", {"0"}, ""},
    {"CR CR LF keeps one CR", "0\r\r\n", {"0\r"}, ""},
    {"CR inside stays", "a\rb\n", {"a\rb"}, ""},
    {"lone CR never ends a line", "0\r", {}, "0\r"},
    {"CR-only lines", "1\r2\r3\r", {}, "1\r2\r3\r"},
    {"empty line", "\r\n", {""}, ""},
    {"bare LF", "\n", {""}, ""},
    {"two lines in one chunk", "1\r\n2\r\n", {"1", "2"}, ""},
    {"rest stays buffered", "1\r\n2\r", {"1"}, "2\r"},
    {"blanks and NUL are the caller's", std::string("  0\t\0\n", 6), {std::string("  0\t\0", 5)},
     ""},
    {"high bytes pass through", "\xC4\xFF\r\n", {"\xC4\xFF"}, ""},
};

TEST(LineReader, FramesLinesTheSameWhateverTheChunks) {
    for (const Taking taking : {Taking::AppendThenTake, Taking::AppendAndTake})
        for (const auto& c : kFraming) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(taking == Taking::AppendThenTake ? "Append, TakeLine" : "AppendAndTakeLine");
            // With everything in one chunk, AppendAndTakeLine runs once: of "1\r\n2\r\n" it
            // returns "1", and "2" comes from TakeLine.
            const Framed whole = Feed({c.bytes}, taking);
            EXPECT_EQ(whole.lines, c.lines);
            EXPECT_EQ(whole.rest, c.rest);
            const Framed dripped = Feed(Drip(c.bytes), taking);
            EXPECT_EQ(dripped.lines, c.lines);
            EXPECT_EQ(dripped.rest, c.rest);
            for (unsigned seed = 1; seed <= 20; ++seed) {
                const Framed random = Feed(RandomChunks(c.bytes, seed), taking);
                EXPECT_EQ(random.lines, c.lines) << "seed " << seed;
                EXPECT_EQ(random.rest, c.rest) << "seed " << seed;
            }
        }
}

// A line taken straight from the bytes leaves their rest, and a line too
// long for the limit raises with all of them kept, as TakeLine does.
TEST(LineReader, AppendAndTakeLineKeepsWhatItDoesNotTake) {
    LineReader reader;
    EXPECT_EQ(reader.AppendAndTakeLine("1\r\n2\r\n3", '\n'), "1");
    EXPECT_EQ(reader.Bytes(), "2\r\n3");
    // The buffer becomes "2\r\n3\n", which holds two whole lines; the older one is returned and
    // "3\n" waits.
    EXPECT_EQ(reader.AppendAndTakeLine("\n", '\n'), "2");
    EXPECT_EQ(reader.Bytes(), "3\n");
    // One short of the limit, so that the CR fills it exactly.
    const std::string full(kMax - 1, 'x');
    LineReader fits;
    EXPECT_EQ(fits.AppendAndTakeLine(full + "\r\nrest", '\n'), full);
    EXPECT_EQ(fits.Bytes(), "rest");
    // Both have 16385 bytes before the first LF, the second only through its CR. The first also
    // carries a whole short line, which must stay as well.
    for (const std::string& bytes : {std::string(kMax + 1, 'x') + "\n1\n",
                                     std::string(kMax, 'x') + "\r\n"}) {
        LineReader tooLong;
        EXPECT_THROW(tooLong.AppendAndTakeLine(bytes, '\n'), EIdReadLnMaxLineLengthExceeded);
        EXPECT_EQ(tooLong.Bytes(), bytes);
    }
}

TEST(LineReader, AllCasesInOneStreamSplitAnyWay) {
    std::string stream;
    std::vector<std::string> lines;
    for (const auto& c : kFraming) {
        if (!c.rest.empty()) continue;  // a leftover would join the next case's line
        stream += c.bytes;
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    }
    // Here a chunk can hold the end of one case and the start of the next, which the cases fed
    // singly never show.
    EXPECT_EQ(Feed(Drip(stream)).lines, lines);
    for (unsigned seed = 1; seed <= 50; ++seed)
        EXPECT_EQ(Feed(RandomChunks(stream, seed)).lines, lines) << "seed " << seed;
}

TEST(LineReader, NoLineYieldsNothingAndLeavesTheBytes) {
    LineReader reader;
    EXPECT_FALSE(reader.TakeLine('\n'));
    reader.Append("12");
    EXPECT_FALSE(reader.TakeLine('\n'));
    reader.Append("3\n4");
    EXPECT_EQ(reader.TakeLine('\n'), "123");
    EXPECT_EQ(reader.Bytes(), "4");
    // Without this the leftover "4" would join the next append and the line would read "45".
    reader.Clear();
    EXPECT_EQ(reader.Size(), 0u);
    reader.Append("5\n");
    EXPECT_EQ(reader.TakeLine('\n'), "5");
}

TEST(LineReader, AcceptsLinesUpTo16384BytesBeforeTheLf) {
    const std::string full(kMax, 'x');
    EXPECT_EQ(Feed({full + "\n"}).lines, std::vector<std::string>{full});
    // The dropped CR counts among the 16384.
    const std::string withCr(kMax - 1, 'x');
    EXPECT_EQ(Feed({withCr + "\r\n"}).lines, std::vector<std::string>{withCr});
}

TEST(LineReader, RejectsLongerLinesAndKeepsTheBuffer) {
    const std::string cases[] = {std::string(kMax + 1, 'x') + "\n",
                                 std::string(kMax, 'x') + "\r\n"};
    for (const auto& bytes : cases) {
        LineReader reader;
        reader.Append(bytes);
        EXPECT_THROW(reader.TakeLine('\n'), EIdReadLnMaxLineLengthExceeded);
        EXPECT_EQ(reader.Bytes(), bytes);
        // Raising removes nothing, so the same bytes raise again until the caller drops them.
        EXPECT_THROW(reader.TakeLine('\n'), EIdReadLnMaxLineLengthExceeded);
    }
}

TEST(LineReader, OverLongLineMessage) {
    EXPECT_EQ(EIdReadLnMaxLineLengthExceeded().Message(), u"Max. Zeilenlänge überschritten.");
}

// No line can ever be accepted once more than 16384 bytes wait without an
// LF, so the reader raises then, before any more are buffered.
TEST(LineReader, RaisesAsSoonAsTooManyBytesWaitWithoutLf) {
    LineReader reader;
    // Exactly 16384 bytes without an LF are still allowed, since an LF could come next; the one
    // byte more settles it.
    reader.Append(std::string(kMax, '\r'));
    EXPECT_FALSE(reader.TakeLine('\n'));
    reader.Append("x");
    EXPECT_THROW(reader.TakeLine('\n'), EIdReadLnMaxLineLengthExceeded);
    EXPECT_EQ(reader.Size(), kMax + 1);
}

TEST(LineReader, ShortLineBeforeAFloodIsStillReturned) {
    LineReader reader;
    // The limit holds for a line, not for the buffer: 49152 bytes behind a whole line do not stop
    // that line from being taken.
    reader.Append("1\r\n" + std::string(3 * kMax, 'x'));
    EXPECT_EQ(reader.TakeLine('\n'), "1");
    EXPECT_THROW(reader.TakeLine('\n'), EIdReadLnMaxLineLengthExceeded);
}

// Dropping is framing only: what the reply reader makes of it is its own.
TEST(LineReader, DropsTheHeadLineOrEverything) {
    // ended and rest belong to DropLine, all to DropAll on the same bytes. wholeLines counts the
    // LFs, and cut tells whether bytes follow the last one.
    const struct {
        const char* buffered;
        bool ended;
        const char* rest;
        LineReader::Dropped all;
    } cases[] = {
        {"", false, "", {0, false}},
        {"12.", false, "", {0, true}},
        {"12\r\n", true, "", {1, false}},
        {"1\r\n2\r\n3", true, "2\r\n3", {2, true}},
        {"\n\n", true, "\n", {2, false}},
    };
    for (const auto& c : cases) {
        LineReader reader;
        reader.Append(c.buffered);
        // Without an LF, DropLine returns false yet still empties the buffer, as "12." shows.
        EXPECT_EQ(reader.DropLine('\n'), c.ended) << c.buffered;
        EXPECT_EQ(reader.Bytes(), c.rest) << c.buffered;
        // DropAll must start from the full bytes again. For "1\r\n2\r\n3" the "2\r\n3" left by
        // DropLine would otherwise make it count 3 lines, not 2.
        reader.Clear();
        reader.Append(c.buffered);
        const LineReader::Dropped all = reader.DropAll('\n');
        EXPECT_EQ(all.wholeLines, c.all.wholeLines) << c.buffered;
        EXPECT_EQ(all.cut, c.all.cut) << c.buffered;
        EXPECT_EQ(reader.Size(), 0u);
    }
}

// 0x7F is the last code unit that passes unchanged; from 0x80 on each becomes one '?', so the byte
// count equals the count of code units.
TEST(Ascii7, EncodesOneBytePerCodeUnit) {
    EXPECT_EQ(EncodeAscii7(u"SDO? 0x44f0,4LF"), "SDO? 0x44f0,4LF");
    EXPECT_EQ(EncodeAscii7(u""), "");
    EXPECT_EQ(EncodeAscii7(u"Zeilenlänge"), "Zeilenl?nge");
    EXPECT_EQ(EncodeAscii7(u"\x7F\u0080\uFFFD"), "\x7F??");
    EXPECT_EQ(EncodeAscii7(u"\U0001F600"), "??");  // two code units
    EXPECT_EQ(EncodeAscii7(String(u"a\0b", 3)), std::string("a\0b", 3));
}

// The trim that looks at the bytes ends where Trim of the decoded text does.
TEST(Ascii7, DecodedTrimmedIsTrimOfTheDecoded) {
    const std::string cases[] = {
        "",         " ",          "12.3456",        "  12.3456\t\r", std::string("\0 0\0", 4),
        "\x1F0\x20", "\x7F 0 \x7F", "\xA0 0 \xFF", " \xC4 ",          "\x01\x02\x03",
        "a b",      std::string(kMax, '7') + "  ",
    };
    // This proves only that both ways agree; the check after the loop pins an actual result.
    for (const std::string& bytes : cases)
        EXPECT_EQ(DecodeAscii7Trimmed(bytes), Trim(DecodeAscii7(bytes))) << bytes;
    EXPECT_EQ(DecodeAscii7Trimmed(" \xC4 "), u"\uFFFD");
}

// Decoding also gives one character per byte, with 0x80 the first to be replaced. It cannot be
// undone: U+FFFD encodes as '?'.
TEST(Ascii7, DecodesHighBytesToReplacementCharacter) {
    EXPECT_EQ(DecodeAscii7("\xC4"), u"\uFFFD");
    EXPECT_EQ(DecodeAscii7("0\x7F\x80\xFF"), u"0\x7F\uFFFD\uFFFD");
    EXPECT_EQ(DecodeAscii7(std::string("\0 ", 2)), String(u"\0 ", 2));
    EXPECT_EQ(DecodeAscii7(""), u"");
}

}  // namespace
