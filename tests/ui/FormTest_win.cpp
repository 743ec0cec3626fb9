// The Win32 forms, controls and message loop, in process under Wine: a test
// form built from the layout embedded in this program, its geometry and
// styles, focus and keys through the application's loop, the error box,
// closing and the start-up state. Each box is read and dismissed by a
// watcher thread; every wait is bounded.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

#include "ChildProcess.h"
#include "FormRules.h"
#include "WinHelpers_win.h"
#include "UiTestSupport_win.h"

namespace {

constexpr wchar_t kTestTitle[] = L"ui_win_test";  // from ui_win_test.exe: first character as is

void SetShift(bool down) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_SHIFT] = down ? 0x80 : 0;
    SetKeyboardState(keys);
}

// One key press on the focused window, through the application's loop.
void PressKey(WORD key, bool shift = false) {
    SetShift(shift);
    HWND target = GetFocus();
    PostMessageW(target, WM_KEYDOWN, key, 1);
    PostMessageW(target, WM_KEYUP, key, 0xC0000001);
    Application->ProcessMessages();
    SetShift(false);
}

std::pair<DWORD, DWORD> Selection(HWND edit) {
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return {start, end};
}

bool WholeTextSelected(HWND edit) {
    const auto [start, end] = Selection(edit);
    return start == 0 && end == static_cast<DWORD>(GetWindowTextLengthW(edit)) && end > 0;
}

LONG_PTR Style(HWND w) { return GetWindowLongPtrW(w, GWL_STYLE); }
LONG_PTR ExStyle(HWND w) { return GetWindowLongPtrW(w, GWL_EXSTYLE); }

class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        TTestForm::Reset();
        Application->MainFormOnTaskBar = true;
        form = ShowTestForm();
        ASSERT_NE(form, nullptr);
        ASSERT_NE(form->Handle(), nullptr);
    }
    void TearDown() override {
        Application->DestroyComponents();
        TTestForm::Reset();
    }
    void ClickButton(TButton* button) {
        PostMessageW(button->Handle(), BM_CLICK, 0, 0);
        Application->ProcessMessages();
    }

    TTestForm* form = nullptr;
};

}  // namespace

TEST(Application, TitleComesFromTheExecutableName) {
    EXPECT_EQ(Application->Title(), reinterpret_cast<const char16_t*>(kTestTitle));
}

TEST_F(FormTest, WindowIsBuiltFromItsLayout) {
    HWND w = form->Handle();
    EXPECT_EQ(Application->MainForm(), form);
    EXPECT_EQ(WindowText(w), L"Test caption");  // set by OnCreate
    RECT client{};
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 200);

    EXPECT_EQ(Style(w) & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
    EXPECT_EQ(Style(w) & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
    EXPECT_TRUE(ExStyle(w) & WS_EX_CONTEXTHELP);
    EXPECT_TRUE(ExStyle(w) & WS_EX_APPWINDOW);
    EXPECT_EQ(GetWindow(w, GW_OWNER), nullptr);
    EXPECT_NE(GetClassLongPtrW(w, GCLP_HICON), 0);
    EXPECT_NE(GetClassLongPtrW(w, GCLP_HICONSM), 0);

    const struct {
        TControl* control;
        RECT rect;
        const wchar_t* text;
    } controls[] = {
        {form->Edit1, {16, 28, 137, 49}, L"127.0.0.1"},
        {form->Button1, {16, 64, 91, 89}, L"First"},
        {form->Button2, {112, 64, 187, 89}, L"Second"},
        {form->Edit2, {16, 112, 216, 133}, L"second box"},
    };
    std::vector<int> ids;
    for (const auto& c : controls) {
        ASSERT_NE(c.control, nullptr);
        HWND h = c.control->Handle();
        SCOPED_TRACE(StringToUtf8(c.control->Name()));
        const RECT r = ClientRectIn(h, w);
        EXPECT_EQ(r.left, c.rect.left);
        EXPECT_EQ(r.top, c.rect.top);
        EXPECT_EQ(r.right, c.rect.right);
        EXPECT_EQ(r.bottom, c.rect.bottom);
        EXPECT_EQ(WindowText(h), c.text);
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)), form->Font());
        ids.push_back(GetDlgCtrlID(h));
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_GE(ids[i], 100);
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(ids[i], ids[j]);
    }
    for (TEdit* edit : {form->Edit1, form->Edit2}) {
        EXPECT_EQ(ClassOf(edit->Handle()), L"Edit");
        EXPECT_TRUE(Style(edit->Handle()) & ES_AUTOHSCROLL);
        EXPECT_FALSE(Style(edit->Handle()) & (ES_MULTILINE | ES_READONLY));
        EXPECT_TRUE(ExStyle(edit->Handle()) & WS_EX_CLIENTEDGE);
    }
    for (TButton* button : {form->Button1, form->Button2})
        EXPECT_EQ(Style(button->Handle()) & BS_TYPEMASK, BS_PUSHBUTTON);

    LOGFONTW font{};
    GetObjectW(form->Font(), sizeof font, &font);
    EXPECT_EQ(font.lfHeight, -11);
    EXPECT_STREQ(font.lfFaceName, L"Tahoma");
}

TEST_F(FormTest, LabelTakesTheSizeOfItsTextInTheFormsFont) {
    HWND label = form->Label1->Handle();
    HDC dc = GetDC(label);
    HGDIOBJ old = SelectObject(dc, form->Font());
    RECT text{};
    DrawTextW(dc, L"Address (e.g. :  127.0.0.1)", -1, &text, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    const RECT r = ClientRectIn(label, form->Handle());
    EXPECT_EQ(r.left, 16);
    EXPECT_EQ(r.top, 8);
    EXPECT_EQ(r.right - r.left, text.right);  // the layout's 10 x 10 is replaced
    EXPECT_EQ(r.bottom - r.top, 13);
    EXPECT_EQ(WindowText(label), L"Address (e.g. :  127.0.0.1)");
}

// The label as the window shows it, at the form font's height for each
// density: the last column of its text's ink, drawn freely, lies inside the
// label and shows there. Anti-aliased ink may reach past the advance that
// DrawText measures (Tahoma's closing parenthesis does).
TEST_F(FormTest, LabelShowsAllOfItsInkAtEachDensity) {
    constexpr wchar_t kText[] = L"IP-Adress (e.g. :  192.168.0.27)";
    for (const int dpi : {96, 120, 144}) {
        SCOPED_TRACE(dpi);
        LOGFONTW spec{};
        spec.lfHeight = ScaledFontHeight(-11, 96, dpi);
        spec.lfCharSet = DEFAULT_CHARSET;
        wcscpy(spec.lfFaceName, L"Tahoma");
        HFONT font = CreateFontIndirectW(&spec);
        auto* label = new TLabel(nullptr);
        label->SetCaption(reinterpret_cast<const char16_t*>(kText));
        label->SetBounds(4, 150, 10, 10);
        label->CreateHandle({form->Handle(), font, 900});
        UpdateWindow(label->Handle());
        RECT client{};
        GetClientRect(label->Handle(), &client);
        const int width = client.right, height = client.bottom;

        const int freeInk = LastInkColumn(DrawnText(font, kText, width + 4 * height, height),
                                          width + 4 * height, 0xFFFFFF);
        HDC dc = GetDC(label->Handle());
        const std::vector<DWORD> shown = CopyPixels(dc, client);
        ReleaseDC(label->Handle(), dc);
        ASSERT_GT(freeInk, 0);
        EXPECT_GT(width, freeInk) << "label " << width << " px, ink to column " << freeInk;
        // The top left is the line's leading: the background.
        EXPECT_EQ(LastInkColumn(shown, width, shown[0]), freeInk);

        delete label;
        DeleteObject(font);
    }
}

TEST_F(FormTest, FirstActivationFocusesFirstControlWithItsTextSelected) {
    EXPECT_EQ(GetFocus(), form->Edit1->Handle());
    EXPECT_TRUE(WholeTextSelected(form->Edit1->Handle()));
}

TEST_F(FormTest, TabAndShiftTabFollowTabOrderAndWrap) {
    const HWND forward[] = {form->Button2->Handle(), form->Button1->Handle(),
                            form->Edit2->Handle(), form->Edit1->Handle()};
    for (HWND expected : forward) {
        PressKey(VK_TAB);
        EXPECT_EQ(GetFocus(), expected) << WindowText(GetFocus());
    }
    const HWND backward[] = {form->Edit2->Handle(), form->Button1->Handle(),
                             form->Button2->Handle(), form->Edit1->Handle()};
    for (HWND expected : backward) {
        PressKey(VK_TAB, true);
        EXPECT_EQ(GetFocus(), expected) << WindowText(GetFocus());
    }
}

TEST_F(FormTest, EditSelectsAllOnKeyboardFocusButNotOnMouseClick) {
    HWND edit2 = form->Edit2->Handle();
    PressKey(VK_TAB, true);  // back from Edit1 to Edit2
    ASSERT_EQ(GetFocus(), edit2);
    EXPECT_TRUE(WholeTextSelected(edit2));

    SendMessageW(edit2, EM_SETSEL, 2, 2);
    PressKey(VK_TAB);
    PressKey(VK_TAB, true);
    ASSERT_EQ(GetFocus(), edit2);
    EXPECT_TRUE(WholeTextSelected(edit2));

    HWND edit1 = form->Edit1->Handle();
    SendMessageW(edit1, EM_SETSEL, 0, 0);
    PostMessageW(edit1, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 8));
    PostMessageW(edit1, WM_LBUTTONUP, 0, MAKELPARAM(20, 8));
    Application->ProcessMessages();
    ASSERT_EQ(GetFocus(), edit1);
    const auto [start, end] = Selection(edit1);
    EXPECT_EQ(start, end);  // a caret where the click was, no selection
    EXPECT_GT(start, 0u);
}

TEST_F(FormTest, EnterPressesOnlyTheFocusedButtonAndEscNothing) {
    PressKey(VK_RETURN);  // in Edit1
    PressKey(VK_ESCAPE);
    EXPECT_EQ(TTestForm::clicks1 + TTestForm::clicks2, 0);

    PressKey(VK_TAB);  // Button2
    PressKey(VK_RETURN);
    EXPECT_EQ(TTestForm::clicks2, 1);
    PressKey(VK_ESCAPE);
    PressKey(VK_TAB);  // Button1
    PressKey(VK_RETURN);
    EXPECT_EQ(TTestForm::clicks1, 1);
    EXPECT_EQ(TTestForm::clicks2, 1);

    PressKey(VK_TAB);  // Edit2
    PressKey(VK_RETURN);
    PressKey(VK_ESCAPE);
    EXPECT_EQ(TTestForm::clicks1 + TTestForm::clicks2, 2);
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
    EXPECT_EQ(TTestForm::closes, 0);
    EXPECT_EQ(WindowText(form->Edit2->Handle()), L"second box");
}

TEST_F(FormTest, EscapingErrorsAreShownInTheErrorBox) {
    const struct {
        std::function<void()> raise;
        std::vector<std::wstring> texts;
    } cases[] = {
        {[] { throw Exception(u">connection failed<"); }, {L">connection failed<."}},
        {[] { throw Exception(u"Ends in a stop."); }, {L"Ends in a stop."}},
        {[] { throw Exception(u"Stop!"); }, {L"Stop!"}},
        {[] { throw std::runtime_error("plain"); }, {L"plain."}},
        {[] { throw Exception(u""); }, {}},
    };
    PressKey(VK_TAB);  // Button2 has the focus
    HWND button2 = form->Button2->Handle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texts.empty() ? "empty" : std::string(c.texts[0].begin(), c.texts[0].end()));
        TTestForm::clickAction = c.raise;
        BoxWatcher watcher(Dismiss::ClickOk);
        ClickButton(form->Button2);
        ASSERT_TRUE(watcher.Finish());
        const WatchedBox& box = watcher.Content();
        EXPECT_TRUE(box.dismissed);
        EXPECT_EQ(box.title, kTestTitle);
        EXPECT_EQ(box.texts, c.texts);
        EXPECT_TRUE(box.hasIcon);
        EXPECT_EQ(box.buttons, std::vector<std::wstring>{L"OK"});
        EXPECT_EQ(box.owner, form->Handle());
        EXPECT_FALSE(box.ownerEnabled);
        EXPECT_TRUE(PumpUntil([&] { return GetFocus() == button2; }));
    }
    // The window works on, and what it showed stays.
    TTestForm::clickAction = nullptr;
    BoxWatcher none(Dismiss::ClickOk, 1000);
    PressKey(VK_RETURN);
    EXPECT_FALSE(none.Finish());
    EXPECT_EQ(TTestForm::clicks2, static_cast<int>(std::size(cases)) + 1);
    EXPECT_EQ(WindowText(form->Edit1->Handle()), L"127.0.0.1");
}

TEST_F(FormTest, AbortIsSilent) {
    TTestForm::clickAction = [] { throw EAbort(u"silent"); };
    BoxWatcher watcher(Dismiss::ClickOk, 1000);
    ClickButton(form->Button1);
    EXPECT_EQ(TTestForm::clicks1, 1);
    EXPECT_FALSE(watcher.Finish());
}

TEST_F(FormTest, HelpRequestOnAControlShowsNothing) {
    HELPINFO help{};
    help.cbSize = sizeof help;
    help.iContextType = HELPINFO_WINDOW;
    help.hItemHandle = form->Button1->Handle();
    BoxWatcher watcher(Dismiss::ClickOk, 1000);
    SendMessageW(form->Button1->Handle(), WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
    Application->ProcessMessages();
    EXPECT_FALSE(watcher.Finish());
    EXPECT_EQ(GetForegroundWindow(), form->Handle());
}

TEST(FormStartUp, ErrorInOnCreateIsShownAndStartUpGoesOn) {
    TTestForm::Reset();
    TTestForm::createAction = [] { throw Exception(u"create failed"); };
    BoxWatcher watcher(Dismiss::ClickOk);
    TTestForm* form = nullptr;
    Application->CreateForm(form);
    ASSERT_TRUE(watcher.Finish());
    EXPECT_EQ(watcher.Content().texts, std::vector<std::wstring>{L"create failed."});
    EXPECT_EQ(watcher.Content().title, kTestTitle);
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->Handle(), nullptr);
    EXPECT_FALSE(IsWindowVisible(form->Handle()));  // hidden until Run
    EXPECT_EQ(WindowText(form->Handle()), L"Test caption");
    EXPECT_EQ(WindowText(form->Edit1->Handle()), L"127.0.0.1");
    Application->DestroyComponents();
    EXPECT_EQ(form, nullptr);  // the reference is emptied with the form
}

// The form's fields are emptied as its components go, while the form is
// whole: by the time its own destructor runs, nothing is left to empty.
TEST(FormTeardown, ComponentsAndTheirFieldsGoBeforeTheDerivedForm) {
    const struct {
        const char* how;
        void (*destroy)(TTestForm* form);
    } cases[] = {
        {"the application destroys its components",
         [](TTestForm*) { Application->DestroyComponents(); }},
        {"the form is deleted", [](TTestForm* form) { delete form; }},
        {"the end of the session", [](TTestForm* form) {
             SendMessageW(form->Handle(), WM_ENDSESSION, TRUE, 0);
             Application->Run();  // returns at once, Terminated is set
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        TTestForm::Reset();
        TTestForm* form = ShowTestForm();
        ASSERT_NE(form, nullptr);
        c.destroy(form);
        EXPECT_EQ(TTestForm::destroyed, 1);
        EXPECT_EQ(TTestForm::fieldsSetAtDestruction, 0);
        EXPECT_TRUE(TTestForm::windowAtDestruction);
        EXPECT_EQ(TTestForm::childWindowsAtDestruction, 0u);  // the controls took theirs
        EXPECT_EQ(Application->MainForm(), nullptr);
    }
}

// A form that ended with its scope would lose its derived part before its
// components, whose removal would then reach its fields (its destructor saw
// all five fields set and all five child windows there). No such form can
// be written: form classes are abstract, and the class that CreateForm makes
// can be destroyed by delete alone.
static_assert(std::is_abstract_v<TTestForm>);
static_assert(!std::is_constructible_v<TTestForm, TComponent*>);
static_assert(!std::is_destructible_v<TMadeForm<TTestForm>>);

namespace {

// Ends a Run that would otherwise not end, so a failing test cannot hang.
void CALLBACK QuitRun(HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(0); }

}  // namespace

TEST(FormClosing, CloseRunsOnCloseEndsTheRunAndDestroysTheComponents) {
    const struct {
        const char* how;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    } cases[] = {
        {"close message", WM_CLOSE, 0, 0},
        {"window menu Close", WM_SYSCOMMAND, SC_CLOSE, 0},
        {"Alt+F4", WM_SYSKEYDOWN, VK_F4, 1 | (KF_ALTDOWN << 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        TTestForm::Reset();
        TTestForm* form = nullptr;
        Application->CreateForm(form);
        ASSERT_NE(form, nullptr);
        PostMessageW(form->Handle(), c.message, c.wParam, c.lParam);
        const UINT_PTR guard = SetTimer(nullptr, 0, 5000, QuitRun);
        Application->Run();
        KillTimer(nullptr, guard);
        EXPECT_EQ(TTestForm::closes, 1);
        EXPECT_EQ(TTestForm::closeActionIn, TCloseAction::caHide);
        EXPECT_EQ(TTestForm::destroyed, 1);
        EXPECT_EQ(form, nullptr);
        EXPECT_EQ(Application->MainForm(), nullptr);
    }
}

// WaitMessage as Microsoft documents it: it returns once a message is
// placed in the queue; messages sent from other threads are handled inside
// it and do not end it (Wine's returns after handling one too). Only posted
// messages and input end this one: the timers that Wine's edit box keeps
// for its caret would end the wait on their own and hide a loop that is
// not woken.
BOOL WINAPI DocumentedWaitMessage() {
    constexpr UINT kQueued = QS_ALLPOSTMESSAGE | QS_INPUT | QS_HOTKEY;
    for (;;) {
        if (HIWORD(GetQueueStatus(kQueued)) != 0) return TRUE;
        MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, kQueued | QS_SENDMESSAGE, 0);
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // handles sent ones
    }
}

// A close or the end of the session sent from another thread while the
// loop is idle is handled inside the loop's wait for a message; the run
// ends then, with nothing posted after it. Should the run not end, the
// sending thread wakes it after a bound, so that the test fails instead of
// hanging.
TEST(FormClosing, MessageSentFromAnotherThreadWhileIdleEndsTheRun) {
    const struct {
        const char* how;
        UINT message;
        WPARAM wParam;
        BOOL(WINAPI* wait)();
    } cases[] = {{"close message", WM_CLOSE, 0, WaitMessage},
                 {"end of session", WM_ENDSESSION, TRUE, WaitMessage},
                 {"close message, documented wait", WM_CLOSE, 0, DocumentedWaitMessage},
                 {"end of session, documented wait", WM_ENDSESSION, TRUE, DocumentedWaitMessage}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        LoopWaitMessage = c.wait;
        TTestForm::Reset();
        TTestForm* form = ShowTestForm();
        ASSERT_NE(form, nullptr);
        const HWND window = form->Handle();
        HANDLE idle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Application->OnIdle = [idle](TObject*) { SetEvent(idle); };
        const DWORD loopThread = GetCurrentThreadId();
        bool woken = false;
        std::thread sender([&] {
            if (WaitForSingleObject(idle, 5000) != WAIT_OBJECT_0) return;
            SendMessageW(window, c.message, c.wParam, 0);
            if (WaitForSingleObject(ended, 5000) == WAIT_OBJECT_0) return;
            woken = true;
            PostThreadMessageW(loopThread, WM_QUIT, 0, 0);
        });
        Application->Run();
        SetEvent(ended);
        sender.join();
        Application->OnIdle = nullptr;
        LoopWaitMessage = WaitMessage;
        CloseHandle(idle);
        CloseHandle(ended);
        EXPECT_FALSE(woken) << "the run went on waiting after the form had gone";
        EXPECT_EQ(TTestForm::destroyed, 1);
        EXPECT_EQ(Application->MainForm(), nullptr);
    }
}

TEST(FormClosing, EndOfSessionEndsAtOnceWithoutOnClose) {
    TTestForm::Reset();
    TTestForm* form = ShowTestForm();
    ASSERT_NE(form, nullptr);
    HWND w = form->Handle();
    EXPECT_EQ(SendMessageW(w, WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_EQ(TTestForm::destroyed, 0);
    SendMessageW(w, WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(TTestForm::closes, 0);
    EXPECT_EQ(TTestForm::destroyed, 1);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_TRUE(Application->Terminated());
    Application->Run();  // returns at once
    EXPECT_FALSE(Application->Terminated());
}

// The start-up state: the test runs this program again with a show command;
// in that second run (marked by an environment variable) it reports, as its
// exit code, the state its main form opened in.
namespace {

constexpr int kStateNormal = 10, kStateMaximized = 11, kStateMinimized = 12;
constexpr wchar_t kStartupChildVariable[] = L"SORVIN_UI_STARTUP_CHILD";
HWND startupWindow = nullptr;
int startupState = 0;

void CALLBACK ReportState(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    startupState = IsZoomed(startupWindow) ? kStateMaximized
                   : IsIconic(startupWindow) ? kStateMinimized
                                             : kStateNormal;
    PostMessageW(startupWindow, WM_CLOSE, 0, 0);
}

// The child's exit code; -1 when it did not end by itself.
int RunSelfWithShowCommand(WORD show) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    ChildProcess::Options start;
    start.showCommand = show;
    SetEnvironmentVariableW(kStartupChildVariable, L"1");
    ChildProcess child(self, {"--gtest_filter=FormStartUp.RunShowsTheMainFormAsStartUpAsks"},
                       start);
    SetEnvironmentVariableW(kStartupChildVariable, nullptr);
    return child.ExitStatusWithin(20000);
}

[[noreturn]] void ReportShowState() {
    TTestForm::Reset();
    TTestForm* form = nullptr;
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(form);
    startupWindow = form ? form->Handle() : nullptr;
    SetTimer(nullptr, 0, 300, ReportState);
    if (startupWindow) Application->Run();
    ExitProcess(static_cast<UINT>(startupState));
}

}  // namespace

TEST(FormStartUp, RunShowsTheMainFormAsStartUpAsks) {
    if (GetEnvironmentVariableW(kStartupChildVariable, nullptr, 0)) ReportShowState();
    EXPECT_EQ(RunSelfWithShowCommand(SW_SHOWMAXIMIZED), kStateMaximized);
    EXPECT_EQ(RunSelfWithShowCommand(SW_SHOWMINNOACTIVE), kStateMinimized);
    EXPECT_EQ(RunSelfWithShowCommand(SW_SHOWNORMAL), kStateNormal);
    EXPECT_EQ(RunSelfWithShowCommand(SW_HIDE), kStateNormal);
}
