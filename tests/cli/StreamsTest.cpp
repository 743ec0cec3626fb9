// The input lines of "send ADDRESS -" out of chunks as they come: the same
// lines however the bytes are cut, an overlong line given once as such with
// the held bytes bounded however long it is, and the last line at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Streams.h"

namespace {

using cli::InputLine;
using cli::kMaxInputLineBytes;
using cli::LineSplitter;

// Each line as its text, an overlong one as "<overlong>".
std::vector<std::string> Split(const std::string& input, std::size_t chunk) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    const auto takeAll = [&] {
        while (std::optional<InputLine> line = splitter.Take())
            lines.push_back(line->overlong ? "<overlong>" : line->text);
    };
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        splitter.Add(std::string_view(input).substr(at, chunk));
        takeAll();
    }
    splitter.End();
    takeAll();
    return lines;
}

TEST(LineSplitter, GivesTheSameLinesHoweverTheInputIsCut) {
    const std::string atBound(kMaxInputLineBytes, 'a');
    const std::string overBound(kMaxInputLineBytes + 1, 'b');
    const struct {
        const char* name;
        std::string input;
        std::vector<std::string> lines;
    } cases[] = {
        {"LF and CR LF", "one\ntwo\r\n\nthree", {"one", "two", "", "three"}},
        {"no last line", "one\n", {"one"}},
        {"a CR at the end stays", "one\r", {"one\r"}},
        {"at the bound, with CR LF", atBound + "\r\nnext\n", {atBound, "next"}},
        {"one over", overBound + "\nnext\n", {"<overlong>", "next"}},
        {"one over with CR LF", overBound + "\r\nnext\n", {"<overlong>", "next"}},
        {"overlong last line", "first\n" + overBound, {"first", "<overlong>"}},
        {"overlong last line, far over", std::string(5 * kMaxInputLineBytes, 'c'), {"<overlong>"}},
        {"two overlong in a row", overBound + "\n" + overBound + "\nx", {"<overlong>", "<overlong>", "x"}},
    };
    for (const auto& c : cases) {
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096},
                                        c.input.size()}) {
            if (chunk == 1 && c.input.size() > 100000) continue;
            EXPECT_EQ(Split(c.input, chunk), c.lines) << c.name << ", chunks of " << chunk;
        }
    }
}

// A 16 MiB line fed in 4 KiB reads: given once as overlong, never holding
// more than the bound and one read, and the line after it comes whole.
TEST(LineSplitter, HoldsAnOverlongLineWithinTheBound) {
    LineSplitter splitter;
    const std::string read(4096, 'x');
    std::size_t mostHeld = 0;
    for (int i = 0; i < 4096; ++i) {
        splitter.Add(read);
        ASSERT_FALSE(splitter.Take()) << "read " << i;
        mostHeld = std::max(mostHeld, splitter.Held());
    }
    EXPECT_LE(mostHeld, kMaxInputLineBytes + 1 + read.size());
    splitter.Add("tail\nSDO? 0x44f0,4LF\n");
    const std::optional<InputLine> overlong = splitter.Take();
    ASSERT_TRUE(overlong);
    EXPECT_TRUE(overlong->overlong);
    const std::optional<InputLine> next = splitter.Take();
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->overlong);
    EXPECT_EQ(next->text, "SDO? 0x44f0,4LF");
    EXPECT_FALSE(splitter.Take());
    EXPECT_EQ(splitter.Held(), 0u);
}

}  // namespace
