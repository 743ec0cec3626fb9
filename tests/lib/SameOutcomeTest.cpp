// The C interface and the C++ link give the same outcome for the same device:
// each scripted device is played twice, once to sorvin.h's calls and once to
// the link's exchange as the command-line tool makes it, and each exchange's status, code, reply and message
// must match, and be what the device's misbehaviour makes them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FakeDevice.h"
#include "TestHost.h"
#include "DeviceLink.h"
#include "sorvin.h"

namespace {

// What one exchange gave, in a form both interfaces can be brought to: enums as plain ints and
// text as UTF-8, so that a whole run compares with ==.
struct Seen {
    int status = -1;
    int code = -1;
    std::string reply;
    std::string message;
    bool operator==(const Seen&) const = default;
};

// Lets a failed EXPECT_EQ print the fields in readable form; it stands in the namespace of Seen so
// that the lookup from inside gtest finds it.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "{status " << s.status << ", code " << s.code << ", reply \"" << s.reply
               << "\", message \"" << s.message << "\"}";
}

const std::string kMeasure = StringToUtf8(String(device::kMeasureCommand));

// Expects a device whose script is set but not yet started. A failed open is recorded without
// ending the run, since a function that returns a value cannot use ASSERT.
std::vector<Seen> ThroughC(FakeDevice& dev, int exchanges) {
    dev.Start();
    sorvin_device* handle = nullptr;
    sorvin_outcome outcome;
    EXPECT_EQ(sorvin_open("127.0.0.1", dev.Port(), 2000, &handle, &outcome), SORVIN_OK);
    std::vector<Seen> seen;
    std::vector<char> reply(SORVIN_REPLY_SIZE);
    for (int i = 0; i < exchanges; ++i) {
        const int status = sorvin_send(handle, kMeasure.c_str(), &outcome, reply.data(), reply.size());
        EXPECT_EQ(status, outcome.status);
        // Reply and message are copied into strings here, because the next exchange writes into
        // the same buffer and outcome.
        seen.push_back({outcome.status, outcome.code, reply.data(), outcome.message});
    }
    sorvin_close(handle);
    return seen;
}

std::vector<Seen> ThroughCpp(FakeDevice& dev, int exchanges) {
    dev.Start();
    device::Connection connection;
    connection.Connect(u"127.0.0.1", dev.Port(), std::chrono::milliseconds(2000));
    std::vector<Seen> seen;
    for (int i = 0; i < exchanges; ++i) {
        const device::Outcome o = connection.Exchange(String(device::kMeasureCommand));
        // The casts make the numbers themselves part of the comparison: the link's enums must have
        // the same values as the constants in sorvin.h.
        seen.push_back({static_cast<int>(o.status), static_cast<int>(o.code),
                        StringToUtf8(o.reply), StringToUtf8(o.message)});
    }
    return seen;
}

// The literal is split after \xBC because a hex escape takes in every hex digit that follows, and
// the "c" of "ckgesetzt" is one; the "b" in kOverlong needs the same.
const std::string kReset = "Socket-Fehler # 10054Die Verbindung wurde von Peer zur\xC3\xBC" "ckgesetzt.\r\n";
const std::string kClosed = "Die Verbindung wurde erfolgreich geschlossen.";
const std::string kOverlong = "Max. Zeilenl\xC3\xA4nge \xC3\xBC" "berschritten.";

struct Case {
    const char* name;
    std::function<void(FakeDevice&)> script;
    // One entry for each exchange, so its length also sets how many are made: two entries for
    // "reset" mean a second request on the failed link, which must report the same failure again.
    std::vector<Seen> expected;
    // Under Wine 8 a reset that is already there when a receive is posted
    // reads as an orderly end: what each side may see there instead.
    std::vector<Seen> underWine{};
};

TEST(SameOutcome, CInterfaceAndCppLinkAgreeOnEveryScriptedDevice) {
    const Seen miss{SORVIN_NO_REPLY, SORVIN_OK, "", ""};
    const Case cases[] = {
        {"answers", [](FakeDevice& d) { d.ReadUntil("\r\n").Send(" 12.5\r\n"); },
         {{SORVIN_REPLY, SORVIN_OK, "12.5", ""}}},
        {"late: the owed reply is dropped, the next one answers",
         [](FakeDevice& d) {
             // The 150 ms outlast the wait for a reply, so the first exchange misses and "7" comes
             // in during the second, which must drop it and return "8".
             d.ReadUntil("\r\n").SendAfter(150, "7\r\n").ReadUntil("\r\n").Send("8\r\n");
         },
         {miss, {SORVIN_REPLY, SORVIN_OK, "8", ""}}},
        {"lost: the next exchange waits out the owed reply",
         [](FakeDevice& d) { d.ReadUntil("\r\n").ReadUntil("\r\n").Send("9\r\n"); },
         {miss, {SORVIN_REPLY, SORVIN_OK, "9", ""}}},
        {"over-long: an error that leaves the link usable",
         [](FakeDevice& d) {
             // The second exchange must return "5" and nothing left over from the long line.
             d.ReadUntil("\r\n").Send(std::string(16385, 'x') + "\n").ReadUntil("\r\n").Send("5\r\n");
         },
         {{SORVIN_ERROR, SORVIN_E_OVERLONG, "", kOverlong}, {SORVIN_REPLY, SORVIN_OK, "5", ""}}},
        {"reset", [](FakeDevice& d) { d.ReadUntil("\r\n").Reset(); },
         {{SORVIN_LINK_FAILED, SORVIN_E_RESET, "", kReset},
          {SORVIN_LINK_FAILED, SORVIN_E_RESET, "", kReset}},
         {{SORVIN_LINK_FAILED, SORVIN_E_CLOSED, "", kClosed},
          {SORVIN_LINK_FAILED, SORVIN_E_CLOSED, "", kClosed}}},
        {"closed in order", [](FakeDevice& d) { d.ReadUntil("\r\n").CloseOrderly(); },
         {{SORVIN_LINK_FAILED, SORVIN_E_CLOSED, "", kClosed},
          {SORVIN_LINK_FAILED, SORVIN_E_CLOSED, "", kClosed}}},
        {"extra lines: the second line of a reply answers nothing",
         [](FakeDevice& d) {
             // "1" and "2" go out in one send, so "2" is already on its way before the second
             // request and must not be taken for its reply.
             d.ReadUntil("\r\n").Send("1\r\n2\r\n").ReadUntil("\r\n").Send("3\r\n");
         },
         {{SORVIN_REPLY, SORVIN_OK, "1", ""}, {SORVIN_REPLY, SORVIN_OK, "3", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int exchanges = static_cast<int>(c.expected.size());
        // Each side gets a fresh device on a port of its own, with the same script put on it
        // before the run starts it.
        FakeDevice forC("127.0.0.1", 0);
        c.script(forC);
        const std::vector<Seen> viaC = ThroughC(forC, exchanges);
        FakeDevice forCpp("127.0.0.1", 0);
        c.script(forCpp);
        const std::vector<Seen> viaCpp = ThroughCpp(forCpp, exchanges);
        EXPECT_EQ(forC.Received(), forCpp.Received());
        // Entered only if at least one side saw the alternative. The two plays may then differ
        // from each other, so they are not compared, but each must match one of the two lists as a
        // whole: a reset followed by a close still fails.
        if (test_host::UnderWine() && !c.underWine.empty() &&
            (viaC == c.underWine || viaCpp == c.underWine)) {
            for (const auto* seen : {&viaC, &viaCpp})
                EXPECT_TRUE(*seen == c.expected || *seen == c.underWine);
            continue;
        }
        EXPECT_EQ(viaC, viaCpp);
        EXPECT_EQ(viaC, c.expected);
    }
}

}  // namespace
