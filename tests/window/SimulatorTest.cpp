// The real window against the device simulator, as a user tries the tool:
// a measured value, a zeroing the device accepts, and one it refuses.
#include <gtest/gtest.h>

#include "DeviceProcess.h"
#include "SorvinDriver.h"
#include "TestAddresses.h"

namespace {

using test_address::Address;
using test_address::WideAddress;
using test_address::kWindowDevice;

// The simulator's reading: digits with four decimals, perhaps signed.
bool LooksLikeAReading(const std::wstring& text) {
    const auto point = text.find(L'.');
    return point != std::wstring::npos && text.size() - point == 5 &&
           text.find_first_not_of(L"-0123456789.") == std::wstring::npos;
}

TEST(Simulator, MeasureShowsItsReadingAndZeroingIsAccepted) {
    DeviceProcess simulator(Address(kWindowDevice, 8), 55000);
    SorvinDriver app;
    app.Connect(WideAddress(kWindowDevice, 8));
    ASSERT_TRUE(app.NoBoxWithin(200));
    app.Click(app.MeasureButton());
    EXPECT_TRUE(LooksLikeAReading(WindowText(app.Values()))) << WindowText(app.Values());
    app.Click(app.ZeroingButton());
    EXPECT_TRUE(app.NoBoxWithin(300));
}

TEST(Simulator, RefusedZeroingShowsTheMessageBox) {
    DeviceProcess simulator(Address(kWindowDevice, 9), 55000, "zeroing-fails");
    SorvinDriver app;
    app.Connect(WideAddress(kWindowDevice, 9));
    ASSERT_TRUE(app.NoBoxWithin(200));
    app.Click(app.ZeroingButton());
    const HWND box = app.WaitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ReadBox(box).text, L"Error : Send-commend -> result <> 0");
    app.DismissBox(box);
    app.Click(app.MeasureButton());
    EXPECT_TRUE(LooksLikeAReading(WindowText(app.Values()))) << WindowText(app.Values());
}

}  // namespace
