// The real window, started as a program and driven from outside: what it
// shows at start, its keyboard behaviour, and the error box.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "SorvinDriver.h"
#include "TestAddresses.h"

namespace {

using test_address::WideAddress;
using test_address::kWindow;

struct Placement {
    HWND (SorvinDriver::*control)() const;
    RECT expected;  // left, top, right, bottom in the client area
};

std::pair<DWORD, DWORD> Selection(HWND edit) {
    const auto packed = static_cast<DWORD>(SendMessageW(edit, EM_GETSEL, 0, 0));
    return {LOWORD(packed), HIWORD(packed)};
}

TEST(MainWindow, StartsWithItsCaptionTextsAndFocus) {
    SorvinDriver app;
    EXPECT_EQ(WindowText(app.Window()), L"Sorvin - Example (Brenmoor)");
    EXPECT_EQ(WindowText(app.Address()), L"192.168.0.27");
    EXPECT_EQ(WindowText(app.Values()), L"EValues");
    EXPECT_EQ(WindowText(app.Label()), L"IP-Adress (e.g. :  192.168.0.27)");
    EXPECT_EQ(app.Focus(), app.Address());
    EXPECT_EQ(Selection(app.Address()), std::make_pair(DWORD{0}, DWORD{12}));
}

TEST(MainWindow, HasAFixedFrameWithHelpAndCloseButtonsOnly) {
    SorvinDriver app;
    const auto style = GetWindowLongW(app.Window(), GWL_STYLE);
    const auto exStyle = GetWindowLongW(app.Window(), GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_FALSE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(exStyle & WS_EX_CONTEXTHELP);
    RECT client{};
    GetClientRect(app.Window(), &client);
    EXPECT_EQ(client.right, 409);
    EXPECT_EQ(client.bottom, 265);
}

TEST(MainWindow, PlacesItsControlsAsLaidOut) {
    SorvinDriver app;
    const Placement placements[] = {
        {&SorvinDriver::Address, {24, 35, 145, 56}},
        {&SorvinDriver::ConnectButton, {24, 72, 99, 97}},
        {&SorvinDriver::MeasureButton, {24, 119, 99, 144}},
        {&SorvinDriver::ZeroingButton, {24, 166, 99, 191}},
        {&SorvinDriver::Values, {120, 121, 241, 142}},
    };
    for (const auto& p : placements) {
        const RECT r = ClientRectIn((app.*p.control)(), app.Window());
        EXPECT_EQ(r.left, p.expected.left) << WindowText((app.*p.control)());
        EXPECT_EQ(r.top, p.expected.top) << WindowText((app.*p.control)());
        EXPECT_EQ(r.right, p.expected.right) << WindowText((app.*p.control)());
        EXPECT_EQ(r.bottom, p.expected.bottom) << WindowText((app.*p.control)());
    }
    const RECT label = ClientRectIn(app.Label(), app.Window());
    EXPECT_EQ(label.left, 24);
    EXPECT_EQ(label.top, 16);
    EXPECT_EQ(label.bottom - label.top, 13);
}

// The label on the screen shows the last column of its text's ink, drawn
// freely in the window's font (Tahoma, 11 pixels, at 96 dpi).
TEST(MainWindow, LabelShowsAllOfItsText) {
    SorvinDriver app;
    RECT label{};
    GetWindowRect(app.Label(), &label);
    const int width = label.right - label.left, height = label.bottom - label.top;
    HDC screen = GetDC(nullptr);
    const std::vector<DWORD> shown = CopyPixels(screen, label);
    ReleaseDC(nullptr, screen);
    LOGFONTW spec{};
    spec.lfHeight = -11;
    spec.lfCharSet = DEFAULT_CHARSET;
    wcscpy(spec.lfFaceName, L"Tahoma");
    HFONT font = CreateFontIndirectW(&spec);
    const int ink = LastInkColumn(DrawnText(font, WindowText(app.Label()).c_str(), 2 * width, height),
                                  2 * width, 0xFFFFFF);
    DeleteObject(font);
    ASSERT_GT(ink, 0);
    EXPECT_GT(width, ink);
    EXPECT_EQ(LastInkColumn(shown, width, shown[0]), ink);  // the top left is background
}

// A key typed reaches the program through the system's input queue, behind
// the driver's own synchronising message: each step waits until the focus
// has moved where it should (a wrong order never gets there).
TEST(MainWindow, TabGoesRoundTheControlsInOrderAndShiftTabBack) {
    SorvinDriver app;
    const HWND order[] = {app.Address(), app.ConnectButton(), app.MeasureButton(),
                          app.ZeroingButton(), app.Values(), app.Address()};
    constexpr int kSettleMs = 5000;
    ASSERT_EQ(app.Focus(), order[0]);
    for (int i = 1; i < 6; ++i) {
        app.PressKey(VK_TAB);
        WaitFor([&] { return app.Focus() == order[i]; }, kSettleMs);
        EXPECT_EQ(app.Focus(), order[i]) << "after " << i << " Tab";
    }
    const auto all = [](DWORD length) { return std::make_pair(DWORD{0}, length); };
    WaitFor([&] { return Selection(app.Address()) == all(12); }, kSettleMs);
    EXPECT_EQ(Selection(app.Address()), all(12));
    for (int i = 4; i >= 0; --i) {
        app.PressKey(VK_TAB, true);
        WaitFor([&] { return app.Focus() == order[i]; }, kSettleMs);
        EXPECT_EQ(app.Focus(), order[i]) << "Shift+Tab to " << i;
    }
    WaitFor([&] { return Selection(app.Values()) == all(7); }, kSettleMs);
    EXPECT_EQ(Selection(app.Values()), all(7));
}

TEST(MainWindow, OpensMaximisedWhenStartedSo) {
    SorvinDriver app({.exe = {}, .showCommand = SW_SHOWMAXIMIZED});
    EXPECT_TRUE(IsZoomed(app.Window()));
}

TEST(MainWindow, ClosingBeforeConnectEndsTheProgram) {
    SorvinDriver app;
    EXPECT_EQ(app.Close(), 0u);
    EXPECT_FALSE(app.Running());
}

// Nothing listens on these loopback addresses, so the attempt is refused.
TEST(ErrorBox, AFailedConnectShowsTheMessageWithAFullStop) {
    SorvinDriver app;
    app.Connect(WideAddress(kWindow, 0));
    const HWND box = app.WaitForBox();
    ASSERT_NE(box, nullptr);
    const BoxContent content = ReadBox(box);
    EXPECT_EQ(content.title, L"Sorvin");
    EXPECT_EQ(content.text, L">connection failed<.");
    EXPECT_TRUE(content.hasIcon);
    EXPECT_EQ(content.buttons, std::vector<std::wstring>{L"OK"});
    EXPECT_EQ(GetWindow(box, GW_OWNER), app.Window());
    app.DismissBox(box);
    EXPECT_TRUE(app.Running());
    EXPECT_EQ(WindowText(app.Address()), WideAddress(kWindow, 0));
}

TEST(ErrorBox, AnEmptyOrBlankAddressFailsTheSameWay) {
    SorvinDriver app;
    for (const wchar_t* address : {L"", L"  \t "}) {
        app.Connect(address);
        const HWND box = app.WaitForBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(ReadBox(box).text, L">connection failed<.");
        app.DismissBox(box);
    }
}

TEST(ErrorBox, TitleFollowsTheProgramsFileName) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("sorvin-title-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir);
    const fs::path copy = dir / "MEASURE.V2.EXE";
    fs::copy_file(ProgramPath(), copy, fs::copy_options::overwrite_existing);
    {
        SorvinDriver app({.exe = copy.wstring()});
        app.Connect(WideAddress(kWindow, 1));
        const HWND box = app.WaitForBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(ReadBox(box).title, L"Measure");
        app.DismissBox(box);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

// "No box came" counts only once the program has handled the click: while
// its thread is held still, the check must not pass. "Zeroing" before
// "Connect" opens a box, once the thread runs again. The thread is held for
// longer than the check looks for a box, so a check that did not wait for
// the click would time out first; under Wine the wait can end while the box
// is being made, and the look gives it a second to show on a loaded machine.
TEST(Driver, NoBoxWithinWaitsUntilTheProgramHasHandledTheClick) {
    SorvinDriver app;
    HANDLE thread =
        OpenThread(THREAD_SUSPEND_RESUME, FALSE, GetWindowThreadProcessId(app.Window(), nullptr));
    ASSERT_NE(thread, nullptr);
    ASSERT_NE(SuspendThread(thread), static_cast<DWORD>(-1));
    SendNotifyMessageW(app.ZeroingButton(), BM_CLICK, 0, 0);
    std::thread resume([thread] {
        Sleep(1500);
        ResumeThread(thread);
    });
    const bool noBox = app.NoBoxWithin(1000);
    resume.join();
    CloseHandle(thread);
    EXPECT_FALSE(noBox);
    const HWND box = app.WaitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ReadBox(box).text, L"Error : Send-commend -> result <> 0");
    app.DismissBox(box);
}

}  // namespace
