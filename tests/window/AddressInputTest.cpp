// Bad input in the real window's address box: whatever is typed, a text
// that cannot be an address or a host name gives the one error box
// ">connection failed<." and nothing else, and the window connects
// afterwards. Only texts that never reach a name server are typed here.
#include <gtest/gtest.h>

#include "FakeDevice.h"
#include "SorvinDriver.h"
#include "TestAddresses.h"

namespace {

using test_address::Address;
using test_address::WideAddress;
using test_address::kWindowDevice;

constexpr std::uint16_t kDevicePort = 55000;
constexpr std::size_t kMaxHostName = 253;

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

TEST(AddressInput, TextThatCannotBeAnAddressFailsWithOneBox) {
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
        {"an invalid character", L"device_1.lab"},
        {"a port", L"127.0.0.1:55000"},
        {"an empty label", L"device..lab"},
    };
    FakeDevice device(Address(kWindowDevice, 10), kDevicePort);
    device.ReadUntil("\r\n").Send("4.5\r\n").Start();
    SorvinDriver app;
    for (const auto& c : cases) ExpectConnectionFailedOnce(app, c.typed, c.what);

    app.Connect(WideAddress(kWindowDevice, 10));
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
