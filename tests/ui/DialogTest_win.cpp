// ShowMessage's box on both of its paths, in process under Wine: which path
// this system takes, what the box shows, where it opens, and that "OK",
// Enter, Esc and the close button each dismiss it.
#include <gtest/gtest.h>

#include "Dialogs.h"
#include "MessageBoxPaths_win.h"
#include "UiTestSupport_win.h"

namespace {

RECT WorkAreaOf(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        TTestForm::Reset();
        form = ShowTestForm();
        ASSERT_NE(form, nullptr);
        ASSERT_EQ(GetFocus(), form->Edit1->Handle());
    }
    void TearDown() override { Application->DestroyComponents(); }

    // The box's content as a plain message box of this application.
    void ExpectPlainBox(const WatchedBox& box, const std::wstring& message) {
        EXPECT_EQ(box.title, L"ui_win_test");
        EXPECT_EQ(box.texts, std::vector<std::wstring>{message});
        EXPECT_FALSE(box.hasIcon);
        EXPECT_EQ(box.buttons, std::vector<std::wstring>{L"OK"});
        EXPECT_EQ(box.focus, box.ok);  // "OK" is the default
        EXPECT_EQ(box.owner, form->Handle());
        EXPECT_FALSE(box.ownerEnabled);
        const RECT work = WorkAreaOf(form->Handle());
        EXPECT_NEAR((box.rect.left + box.rect.right) / 2.0, (work.left + work.right) / 2.0, 1.0);
        EXPECT_NEAR((box.rect.top + box.rect.bottom) / 2.0, (work.top + work.bottom) / 2.0, 1.0);
    }

    TTestForm* form = nullptr;
};



// Wine 8 reports Windows 6.1 and a theme in force, and loads the common
// controls 6 from their side-by-side folder with a file that reads 5.81.
TEST(MessageBoxPath, ThemedCommonControls6UseTheTaskDialog) {
    const TMessageBoxFacts facts = ProbeMessageBoxFacts();
    EXPECT_GE(facts.windowsMajor, 6);
    EXPECT_GE(std::max(facts.commonControlsFileMajor, facts.commonControlsFolderMajor), 6);
    EXPECT_TRUE(facts.themeActive);
    EXPECT_EQ(SystemMessageBoxPath(), TMessageBoxPath::TaskDialog);
}

TEST_F(DialogTest, ShowMessageShowsPlainBoxOwnedByActiveWindow) {
    BoxWatcher watcher(Dismiss::ClickOk);
    ShowMessage(u"Error : Send-commend -> result <> 0");
    ASSERT_TRUE(watcher.Finish());
    ExpectPlainBox(watcher.Content(), L"Error : Send-commend -> result <> 0");
    EXPECT_TRUE(PumpUntil([&] { return GetFocus() == form->Edit1->Handle(); }));
}

// While another program is in front, Windows gives the thread no active
// window and the boxes fall back to the main form (ModalBoxOwner); Wine keeps
// the thread's active window then, so here the thread gives up its
// activation itself.
TEST_F(DialogTest, WithoutAnActiveWindowBothBoxesAreOwnedByTheMainForm) {
    const std::function<void()> boxes[] = {
        [] { ShowMessage(u"Error : Send-commend -> result <> 0"); },
        [] {
            try {
                throw Exception(u">connection failed<");
            } catch (...) {
                Application->HandleException(nullptr);
            }
        },
    };
    for (const auto& show : boxes) {
        SetActiveWindow(nullptr);
        if (GetActiveWindow()) GTEST_SKIP() << "this system keeps the thread's active window";
        BoxWatcher watcher(Dismiss::ClickOk);
        show();
        ASSERT_TRUE(watcher.Finish());
        EXPECT_EQ(watcher.Content().owner, form->Handle());
        EXPECT_FALSE(watcher.Content().ownerEnabled);
    }
}

struct DismissCase {
    TMessageBoxPath path;
    Dismiss how;
    int result;
    const char* name;
};

class DismissTest : public DialogTest, public ::testing::WithParamInterface<DismissCase> {};

TEST_P(DismissTest, BoxShowsMessageAndIsDismissed) {
    const DismissCase& c = GetParam();
    const String message = u"The value is 12.5 mm";
    BoxWatcher watcher(c.how);
    const int result = c.path == TMessageBoxPath::TaskDialog
                           ? ShowMessageTaskDialog(message, Application->Title(), form->Handle())
                           : ShowMessageFixedDialog(message, Application->Title(), form->Handle());
    ASSERT_TRUE(watcher.Finish());
    EXPECT_TRUE(watcher.Content().dismissed);
    EXPECT_EQ(result, c.result);
    ExpectPlainBox(watcher.Content(), L"The value is 12.5 mm");
    EXPECT_FALSE(IsWindow(watcher.Content().box));
    // The window and the control that had the focus get them back.
    EXPECT_TRUE(PumpUntil([&] { return GetFocus() == form->Edit1->Handle(); }));
}

INSTANTIATE_TEST_SUITE_P(
    BothPaths, DismissTest,
    ::testing::Values(
        DismissCase{TMessageBoxPath::TaskDialog, Dismiss::ClickOk, IDOK, "TaskDialogOk"},
        DismissCase{TMessageBoxPath::TaskDialog, Dismiss::Enter, IDOK, "TaskDialogEnter"},
        DismissCase{TMessageBoxPath::TaskDialog, Dismiss::Escape, IDCANCEL, "TaskDialogEsc"},
        DismissCase{TMessageBoxPath::TaskDialog, Dismiss::CloseButton, IDCANCEL, "TaskDialogClose"},
        DismissCase{TMessageBoxPath::FixedDialog, Dismiss::ClickOk, IDOK, "FixedDialogOk"},
        DismissCase{TMessageBoxPath::FixedDialog, Dismiss::Enter, IDOK, "FixedDialogEnter"},
        DismissCase{TMessageBoxPath::FixedDialog, Dismiss::Escape, IDCANCEL, "FixedDialogEsc"},
        DismissCase{TMessageBoxPath::FixedDialog, Dismiss::CloseButton, IDCANCEL,
                    "FixedDialogClose"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, FixedDialogWrapsLongTextAtHalfTheScreenAndCentresOk) {
    String message;
    for (int i = 0; i < 60; ++i) message += u"word" + Utf8ToString(std::to_string(i)) + u" ";
    message += u"end";
    BoxWatcher watcher(Dismiss::ClickOk);
    ShowMessageFixedDialog(message, Application->Title(), form->Handle());
    ASSERT_TRUE(watcher.Finish());
    const WatchedBox& box = watcher.Content();
    ExpectPlainBox(box, std::wstring(message.begin(), message.end()));

    const int half = GetSystemMetrics(SM_CXSCREEN) / 2;
    EXPECT_LE(box.textRect.right - box.textRect.left, half);
    EXPECT_LE(box.client.right, half);
    EXPECT_GT(box.textRect.bottom - box.textRect.top, 13 * 2);  // wrapped onto several lines
    EXPECT_GE(box.okRect.top, box.textRect.bottom);              // "OK" below the text
    EXPECT_NEAR((box.okRect.left + box.okRect.right) / 2.0, box.client.right / 2.0, 1.0);
}

// A box laid out as Windows lays out a task dialog: its buttons nested two
// windows deep, not children of the box. The probe finds "OK" by its class
// and id through the whole tree.
TEST(BoxProbe, FindsNestedButtonsThroughTheWholeTree) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    HWND box = CreateWindowExW(0, kDialogClass, L"nested", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200,
                               nullptr, nullptr, instance, nullptr);
    ASSERT_NE(box, nullptr);
    HWND outer = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, box,
                                 nullptr, instance, nullptr);
    HWND sink = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 10, 100, 280, 60, outer,
                                nullptr, instance, nullptr);
    HWND ok = CreateWindowExW(0, L"Button", L"OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 200, 20,
                              75, 23, sink, reinterpret_cast<HMENU>(IDOK), instance, nullptr);
    ASSERT_NE(ok, nullptr);
    const BoxContent content = ReadBox(box);
    EXPECT_EQ(content.ok, ok);
    EXPECT_EQ(content.buttons, std::vector<std::wstring>{L"OK"});
    EXPECT_EQ(content.okRect.left, 210);
    EXPECT_EQ(content.okRect.top, 120);
    DestroyWindow(box);
}

}  // namespace
