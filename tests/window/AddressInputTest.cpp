// Bad input in the real window's address box: whatever is typed, a text
// that is no address and no name the system knows gives the one error box
// ">connection failed<." and nothing else, and the window connects
// afterwards. The program hands every text but a dotted address and
// "localhost" to the system's resolver as typed. Here that resolver knows
// only the names of a private hosts file and asks no name server
// (private_hosts_run): the names typed fail because the file does not know
// them, and the one name it knows connects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "FakeDevice.h"
#include "SorvinDriver.h"
#include "TestAddresses.h"

namespace {

using test_address::Address;
using test_address::WideAddress;
using test_address::kWindowDevice;

constexpr std::uint16_t kDevicePort = 55000;
constexpr std::size_t kMaxHostName = 253;

// The private hosts file that private_hosts_run gives this program; empty
// when there is none (the test is then skipped: a name typed would reach a
// name server).
std::wstring PrivateHostsFile() {
    const wchar_t* path = _wgetenv(L"SORVIN_PRIVATE_HOSTS");
    return path ? path : L"";
}

void WriteHostsFile(const std::wstring& path, const std::string& lines) {
    std::ofstream(std::filesystem::path(path), std::ios::binary | std::ios::trunc) << lines;
}

LRESULT HeldLength(HWND edit) {
    DWORD_PTR length = 0;
    SendMessageTimeoutW(edit, WM_GETTEXTLENGTH, 0, 0, SMTO_BLOCK, 5000, &length);
    return static_cast<LRESULT>(length);
}

// One press of "Connect" with the text in the box: exactly one error box.
void ExpectConnectionFailedOnce(SorvinDriver& app, const std::wstring& typed,
                                const char* what) {
    app.Connect(typed);
    const HWND box = app.WaitForBox();
    ASSERT_NE(box, nullptr) << what;
    EXPECT_EQ(ReadBox(box).text, L">connection failed<.") << what;
    app.DismissBox(box);
    EXPECT_TRUE(app.NoBoxWithin(300)) << what << ": a second box";
    EXPECT_TRUE(app.Running()) << what;
}

TEST(AddressInput, TextThatIsNoAddressAndNoKnownNameFailsWithOneBox) {
    const std::wstring hosts = PrivateHostsFile();
    if (hosts.empty()) GTEST_SKIP() << "no private hosts file (private_hosts_run needs root)";
    const struct {
        const char* what;
        std::wstring typed;
    } cases[] = {
        {"empty", L""},
        {"blanks only", L"   \t  "},
        {"non-ASCII", L"ger\u00e4t.lab"},
        {"Cyrillic", L"\u0434\u0435\u0432"},
        {"control characters inside", L"dev\x01ice\tlab"},
        {"IPv6 loopback", L"::1"},
        {"IPv6 loopback in brackets", L"[::1]"},
        {"a blank inside", L"127.0.0.1 55000"},
        {"a name the hosts file does not know", L"device_2.lab"},
        {"a port", L"127.0.0.1:55000"},
        {"an empty label", L"device..lab"},
    };
    FakeDevice device(Address(kWindowDevice, 10), kDevicePort);
    device.ReadUntil("\r\n").Send("4.5\r\n");
    WriteHostsFile(hosts, Address(kWindowDevice, 10) + " device_1.lab\n");
    SorvinDriver app;
    for (const auto& c : cases) ExpectConnectionFailedOnce(app, c.typed, c.what);

    // The name the file knows, "_" and all: the resolver is the system's. The
    // device waits for its connection from here on (the cases before may
    // take longer than its wait on a loaded machine).
    device.Start();
    app.Connect(L"device_1.lab");
    EXPECT_TRUE(app.NoBoxWithin(300));
    app.Click(app.MeasureButton());
    EXPECT_EQ(WindowText(app.Values()), L"4.5");
    EXPECT_TRUE(device.WaitScriptDone()) << device.Failure();
    EXPECT_EQ(device.Accepted(), 1);
    EXPECT_EQ(app.Close(), 0u);
}

// The box takes the whole text; were it cut, what it holds would still be
// far too long for a host name, so nothing is ever looked up.
TEST(AddressInput, ThirtyTwoKibibytesOfText) {
    const std::wstring typed(32 * 1024, L'x');
    FakeDevice device(Address(kWindowDevice, 11), kDevicePort);
    device.ReadUntil("\r\n").Send("0\r\n").Start();
    SorvinDriver app;
    app.SetAddress(typed);
    const LRESULT held = HeldLength(app.Address());
    EXPECT_EQ(held, static_cast<LRESULT>(typed.size()));
    ASSERT_GT(held, static_cast<LRESULT>(kMaxHostName));
    ExpectConnectionFailedOnce(app, typed, "32 KiB");

    app.Connect(WideAddress(kWindowDevice, 11));
    EXPECT_TRUE(app.NoBoxWithin(300));
    app.Click(app.MeasureButton());
    EXPECT_EQ(WindowText(app.Values()), L"0");
    EXPECT_EQ(device.Accepted(), 1);
}

}  // namespace
