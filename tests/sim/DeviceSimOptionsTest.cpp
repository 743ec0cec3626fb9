// The simulator's command line without a process: what each good one sets,
// and the one line that each wrong one gets.
#include "DeviceSimOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace devicesim;

// An empty list shows the defaults, one long list sets nearly everything, and short lists cover
// what the long one can't hold: --single-client is left out of it because it excludes
// --max-clients.
TEST(DeviceSimOptions, TakesEachOptionOnce) {
    const Options defaults = ParseOptions({});
    EXPECT_EQ(defaults.address, "127.0.0.1");
    EXPECT_EQ(defaults.port, 55000);
    EXPECT_FALSE(defaults.seed);
    EXPECT_EQ(defaults.maxClients, 8);
    EXPECT_EQ(defaults.behaviour.mode, Mode::Normal);

    // Several values sit on the edge of the range that the error texts in the next test give: port
    // 1 is the lowest, seed 4294967295, 31536000 seconds and 256 clients the highest. A limit that
    // was off by one would refuse this list.
    const Options all = ParseOptions({"--address", "127.0.0.42", "--port", "1", "--mode",
                                      "late-every=3:150", "--script", "s.json", "--seed",
                                      "4294967295", "--max-seconds", "31536000", "--idle-seconds",
                                      "5", "--max-clients", "256"});
    EXPECT_EQ(all.address, "127.0.0.42");
    EXPECT_EQ(all.port, 1);
    EXPECT_EQ(all.behaviour.mode, Mode::LateEvery);
    EXPECT_EQ(all.scriptPath, "s.json");
    EXPECT_EQ(all.seed, 4294967295u);
    EXPECT_EQ(all.maxSeconds, 31536000);
    EXPECT_EQ(all.idleSeconds, 5);
    EXPECT_EQ(all.maxClients, 256);

    // --single-client takes no value and ends up in the same field as --max-clients, as 1. That is
    // why the two can't be given together.
    EXPECT_EQ(ParseOptions({"--seed", "0", "--single-client"}).maxClients, 1);
    // Leading zeros are accepted and don't change the value: "007" is 7.
    EXPECT_EQ(ParseOptions({"--seed", "007"}).seed, 7u);
    // --help wins over what follows it, wrong or not.
    EXPECT_TRUE(ParseOptions({"--port", "2", "--help", "--bogus"}).help);
    EXPECT_TRUE(ParseOptions({"-h"}).help);
}

TEST(DeviceSimOptions, WrongUsageNamesTheProblem) {
    // The refused text is put in quotes exactly as given, which makes blanks visible: for " 5" the
    // message ends in not " 5".
    const std::string seed = "--seed takes a whole number from 0 to 4294967295, not ";
    struct Case {
        std::vector<std::string> arguments;
        // The whole message, compared for equality, so a change of wording in the parser has to be
        // made here too.
        std::string problem;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--bogus", "1"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"55000"}, "unexpected argument \"55000\""},
        {{"--seed"}, "missing value for --seed"},
        {{"--seed", " 5"}, seed + "\" 5\""},
        {{"--seed", "+5"}, seed + "\"+5\""},
        {{"--seed", "5 "}, seed + "\"5 \""},
        {{"--seed", "-1"}, seed + "\"-1\""},
        {{"--seed", "4294967296"}, seed + "\"4294967296\""},
        {{"--seed", "99999999999999999999999"}, seed + "\"99999999999999999999999\""},
        {{"--seed", ""}, seed + "\"\""},
        {{"--port", "0"}, "--port takes a whole number from 1 to 65535, not \"0\""},
        {{"--port", "0x10"}, "--port takes a whole number from 1 to 65535, not \"0x10\""},
        {{"--max-clients", "-1"}, "--max-clients takes a whole number from 1 to 256, not \"-1\""},
        {{"--max-seconds", "1s"},
         "--max-seconds takes a whole number from 1 to 31536000, not \"1s\""},
        {{"--idle-seconds", "0"},
         "--idle-seconds takes a whole number from 1 to 31536000, not \"0\""},
        {{"--mode", "late-every=0:150"}, "unknown mode \"late-every=0:150\""},
        {{"--address", "10.0.0.1"}, "the address must be in 127.0.0.0/8, not \"10.0.0.1\""},
        {{"--address", "localhost"}, "the address must be in 127.0.0.0/8, not \"localhost\""},
        {{"--max-seconds", "5", "--max-seconds", "6"}, "--max-seconds given twice"},
        {{"--single-client", "--single-client"}, "--single-client given twice"},
        {{"--single-client", "--max-clients", "2"},
         "--single-client and --max-clients exclude each other"},
        {{"--max-clients", "2", "--single-client"},
         "--single-client and --max-clients exclude each other"},
    };
    for (const Case& c : cases) {
        // Labels a failure with the first one or two arguments, such as "--max-seconds 5" for the
        // case that gives it twice. front() needs at least one argument in each case.
        const std::string shown = c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : "");
        try {
            // The result is dropped because a wrong list must throw. If it returns, the next line
            // records a failure and the loop goes on to the other cases.
            ParseOptions(c.arguments);
            ADD_FAILURE() << shown << ": taken";
        } catch (const UsageError& e) {
            // The problem is a std::string, so this compares the characters and not two pointers.
            EXPECT_EQ(e.what(), c.problem) << shown;
        }
    }
}
