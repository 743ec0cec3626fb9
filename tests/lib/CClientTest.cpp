// The C program on sorvin.h (c_client.c) against the simulator: natively on
// libsorvin.so, and built for Windows on sorvin.dll under Wine.
#include <gtest/gtest.h>

#include <algorithm>

#include "ChildProcess.h"
#include "DeviceProcess.h"
#include "TestAddresses.h"

TEST(CClient, WorksTheSimulatorThroughEveryCall) {
    const std::string address = test_address::Address(test_address::kLibrary);
    DeviceProcess sim(address, 55000);
    ChildProcess::Options options;
    options.input = ChildProcess::Stream::Dropped;
    options.output = ChildProcess::Stream::Captured;
    ChildProcess client(BuiltProgram("tests/lib/c_client"), {address, "55000", "55001"}, options);
    EXPECT_EQ(client.ExitStatusWithin(30000), 0);
    std::string output = client.CapturedOutput();  // on Windows its lines end in CR LF
    output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
    EXPECT_EQ(output, "all checks held\n");
}
