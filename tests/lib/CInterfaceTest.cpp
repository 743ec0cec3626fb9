// sorvin.h's own rules, against the fake device: replies into a caller's
// buffer of any size, calls it refuses without sending, the times of an
// exchange, the names of the codes, and handles side by side.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FakeDevice.h"
#include "sorvin.h"

namespace {

const std::string kMeasureLine = "SDO? 0x44f0,4LF\r\n";

// An open handle to dev, whose script has been started.
struct Open {
    explicit Open(FakeDevice& dev) {
        dev.Start();
        EXPECT_EQ(sorvin_open("127.0.0.1", dev.Port(), 2000, &handle, nullptr), SORVIN_OK);
    }
    ~Open() { sorvin_close(handle); }
    sorvin_device* handle = nullptr;
};

// A reply of three bytes above 0x7F is three U+FFFD, nine bytes of UTF-8; a
// buffer too small for it holds the whole characters that fit, never part of
// one, and reply_length tells the whole length.
TEST(CInterface, ReplyIsCutAtACharactersEndToFitTheBuffer) {
    const std::string threeFffd = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
    const struct {
        std::size_t size;
        std::string holds;
    } cases[] = {{1, ""}, {3, ""}, {4, "\xEF\xBF\xBD"}, {9, threeFffd.substr(0, 6)},
                 {10, threeFffd}, {SORVIN_REPLY_SIZE, threeFffd}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        FakeDevice dev("127.0.0.1", 0);
        dev.ReadUntil("\r\n").Send("\xC4\xC4\xC4\r\n");
        Open open(dev);
        std::vector<char> reply(c.size, 'z');
        sorvin_outcome outcome;
        EXPECT_EQ(sorvin_measure(open.handle, &outcome, reply.data(), reply.size()), SORVIN_REPLY);
        EXPECT_EQ(outcome.reply_length, 9u);
        EXPECT_EQ(std::string(reply.data()), c.holds);
    }
}

// A call that cannot be carried out as asked sends nothing and says why, and
// the handle works on afterwards: the device sees only the one good request.
TEST(CInterface, RefusedCallsSendNothing) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").Send("4\r\n");
    Open open(dev);
    char reply[16];
    sorvin_outcome outcome;
    sorvin_device* const h = open.handle;
    const struct {
        const char* what;
        std::function<int()> call;
        int code;
        const char* replyAfter;  // the buffer is emptied unless the call has none
    } cases[] = {
        {"text with LF", [&] { return sorvin_send(h, "A\nB", &outcome, reply, sizeof reply); },
         SORVIN_E_ARGUMENT, ""},
        {"text with CR", [&] { return sorvin_send(h, "A\rB", &outcome, reply, sizeof reply); },
         SORVIN_E_ARGUMENT, ""},
        {"no text", [&] { return sorvin_send(h, nullptr, &outcome, reply, sizeof reply); },
         SORVIN_E_ARGUMENT, ""},
        {"no buffer for its size", [&] { return sorvin_measure(h, &outcome, nullptr, 8); },
         SORVIN_E_ARGUMENT, "old"},
        {"no handle", [&] { return sorvin_zero(nullptr, &outcome, reply, sizeof reply); },
         SORVIN_E_NOT_CONNECTED, ""},
    };
    for (const auto& c : cases) {
        std::strcpy(reply, "old");
        EXPECT_EQ(c.call(), SORVIN_ERROR) << c.what;
        EXPECT_EQ(outcome.status, SORVIN_ERROR) << c.what;
        EXPECT_EQ(outcome.code, c.code) << c.what;
        EXPECT_STREQ(reply, c.replyAfter) << c.what;
        EXPECT_EQ(outcome.sent_ms, 0.0) << c.what;
    }
    EXPECT_EQ(sorvin_measure(h, nullptr, reply, sizeof reply), SORVIN_REPLY);
    EXPECT_STREQ(reply, "4");
    EXPECT_TRUE(dev.WaitScriptDone());
    EXPECT_EQ(dev.Received(), kMeasureLine);
}

// The request goes out as 7-bit ASCII: each UTF-16 unit outside it as "?"
// (a character beyond U+FFFF is two), and a text that is not UTF-8 at all
// goes out, not refused.
TEST(CInterface, TextOutsideAsciiGoesOutAsQuestionMarks) {
    const char* const texts[] = {"\xC3\xA4z\xE2\x82\xAC", "\xF0\x9D\x84\x9E\x31\x32", "a\xFF"};
    FakeDevice dev("127.0.0.1", 0);
    for (int i = 0; i < 3; ++i) dev.ReadUntil("\r\n").Send("1\r\n");
    Open open(dev);
    for (const char* text : texts)
        EXPECT_EQ(sorvin_send(open.handle, text, nullptr, nullptr, 0), SORVIN_REPLY) << text;
    EXPECT_TRUE(dev.WaitScriptDone());
    EXPECT_EQ(dev.Received(), "?z?\r\n??12\r\na?\r\n");
}

// sent_ms is the wall clock when the request went out; took_ms runs from it
// to the reply, or to the deadline for a miss.
TEST(CInterface, ExchangeTimesTheRequestAndTheReply) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n").SendAfter(20, "1\r\n").ReadUntil("\r\n");
    Open open(dev);
    sorvin_outcome outcome;
    const auto unixMs = [] {
        using namespace std::chrono;
        return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
    };
    const double before = unixMs();
    EXPECT_EQ(sorvin_measure(open.handle, &outcome, nullptr, 0), SORVIN_REPLY);
    const double after = unixMs();
    EXPECT_GE(outcome.sent_ms, before - 1);
    EXPECT_LE(outcome.sent_ms + outcome.took_ms, after + 1);
    EXPECT_GE(outcome.took_ms, 19.0);
    EXPECT_EQ(outcome.reply_length, 1u);
    EXPECT_EQ(sorvin_measure(open.handle, &outcome, nullptr, 0), SORVIN_NO_REPLY);
    EXPECT_GE(outcome.took_ms, 99.0);
}

TEST(CInterface, CodesHaveTheRecordsNames) {
    const char* const names[] = {"", "refused", "unreachable", "resolve", "connect_timeout",
                                 "reset", "closed", "send_timeout", "overlong", "vanished",
                                 "flooded", "not_connected", "stopped", "socket", "argument",
                                 "memory"};
    for (int code = 0; code < 16; ++code) EXPECT_STREQ(sorvin_code_name(code), names[code]);
    EXPECT_STREQ(sorvin_code_name(SORVIN_E_MEMORY), "memory");
    for (int code : {-1, 16, 1000}) EXPECT_STREQ(sorvin_code_name(code), "") << code;
}

TEST(CInterface, OpenThatFailsLeavesNoHandle) {
    sorvin_device* handle = reinterpret_cast<sorvin_device*>(&handle);
    sorvin_outcome outcome;
    EXPECT_EQ(sorvin_open(nullptr, SORVIN_PORT, 0, &handle, &outcome), SORVIN_E_ARGUMENT);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(outcome.status, SORVIN_LINK_FAILED);
    EXPECT_EQ(sorvin_open("127.0.0.1", SORVIN_PORT, -5, &handle, nullptr), SORVIN_E_ARGUMENT);
    EXPECT_EQ(sorvin_open("127.0.0.1", SORVIN_PORT, 0, nullptr, nullptr), SORVIN_E_ARGUMENT);
}

// Two handles on two threads at once, each to its own slow device: every
// reply reaches the handle whose device sent it, in order.
TEST(CInterface, SeparateHandlesWorkSideBySide) {
    constexpr int kExchanges = 8;
    FakeDevice one("127.0.0.1", 0), two("127.0.0.1", 0);
    one.AnswerNumbered(std::vector<int>(kExchanges, 5));
    two.AnswerNumbered(std::vector<int>(kExchanges, 7));
    Open a(one), b(two);
    std::vector<std::string> got[2];
    const auto run = [](sorvin_device* h, std::vector<std::string>& out) {
        char reply[8];
        for (int i = 0; i < kExchanges; ++i) {
            sorvin_measure(h, nullptr, reply, sizeof reply);
            out.push_back(reply);
        }
    };
    std::thread first(run, a.handle, std::ref(got[0])), second(run, b.handle, std::ref(got[1]));
    first.join();
    second.join();
    for (const auto& replies : got) {
        ASSERT_EQ(replies.size(), std::size_t{kExchanges});
        for (int i = 0; i < kExchanges; ++i) EXPECT_EQ(replies[i], "R" + std::to_string(i + 1));
    }
}

}  // namespace
