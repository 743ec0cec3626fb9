// Test form and watcher. The watcher finds boxes by their dialog class
// among the top-level windows of this process.
#include "UiTestSupport_win.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The application object lives from before the first test to after the
// last, as it does in the program from its start to its end.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { application_ = std::make_unique<TApplication>(); }
    void TearDown() override { application_.reset(); }

private:
    std::unique_ptr<TApplication> application_;
};

// The initialiser does the work: it registers the environment before main runs any test. The
// framework owns and deletes the object, so the pointer is never deleted here.
[[maybe_unused]] ::testing::Environment* const application =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

}  // namespace

TTestForm::TTestForm(TComponent* owner) : TForm(owner, u"TTestForm") {
    PublishField(u"Label1", Label1);
    PublishField(u"Edit1", Edit1);
    PublishField(u"Button1", Button1);
    PublishField(u"Button2", Button2);
    PublishField(u"Edit2", Edit2);
    PublishHandler(u"Button1Click", [](TObject*) {
        ++clicks1;
        if (clickAction) clickAction();
    });
    PublishHandler(u"Button2Click", [](TObject*) {
        ++clicks2;
        if (clickAction) clickAction();
    });
    PublishHandler(u"FormCreate", [this](TObject*) {
        SetCaption(u"Test caption");
        Edit1->SetText(u"127.0.0.1");
        if (createAction) createAction();
    });
    PublishHandler(u"FormClose", [](TObject*, TCloseAction& action) {
        ++closes;
        closeActionIn = action;
    });
}

// The results go into static members so that a test can read them once the form is gone. The
// counts add up over forms until Reset(), while the two window values describe only the last form
// destroyed: two forms with all five fields set give 10.
TTestForm::~TTestForm() {
    ++destroyed;
    for (const TComponent* field : std::initializer_list<const TComponent*>{
             Label1, Edit1, Button1, Button2, Edit2})
        if (field) ++fieldsSetAtDestruction;
    windowAtDestruction = Handle() && IsWindow(Handle());
    childWindowsAtDestruction = windowAtDestruction ? ChildWindows(Handle()).size() : 0;
}

// Static members outlive each form. Clearing the two actions also keeps a later form from calling
// a lambda whose captured locals have ended.
void TTestForm::Reset() {
    createAction = nullptr;
    clickAction = nullptr;
    clicks1 = clicks2 = closes = destroyed = 0;
    closeActionIn = TCloseAction::caNone;
    fieldsSetAtDestruction = 0;
    windowAtDestruction = false;
    childWindowsAtDestruction = 0;
}

// Messages are handled before each check, and the check comes before the deadline, so done() is
// asked at least once even with a timeout of 0.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const std::int64_t deadline = MonotonicMilliseconds() + timeoutMs;
    for (;;) {
        Application->ProcessMessages();
        if (done()) return true;
        if (MonotonicMilliseconds() >= deadline) return false;
        // Sleeps until new input arrives, but for 10 ms at most, since done() may depend on
        // something that posts no message.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

TTestForm* ShowTestForm() {
    TTestForm* form = nullptr;
    Application->CreateForm(form);
    if (!form || !form->Handle()) return form;
    form->Show(SW_SHOWNORMAL);
    SetForegroundWindow(form->Handle());
    // GetFocus answers for the calling thread only, so this must run on the form's thread. Focus
    // on the form itself does not count, only on a window inside it.
    PumpUntil([form] { return GetFocus() != nullptr && IsChild(form->Handle(), GetFocus()); });
    return form;
}

// Construct it on the thread that will open the box, whose id is taken here. thread_ is declared
// last, so the other members are ready before Watch uses them.
BoxWatcher::BoxWatcher(Dismiss how, int timeoutMs)
    : uiThread_(GetCurrentThreadId()), thread_([this, how, timeoutMs] { Watch(how, timeoutMs); }) {}

BoxWatcher::~BoxWatcher() { Finish(); }

// The join makes content_ complete for the caller. stop_ ends only the search: a box already found
// is still read and dismissed first.
bool BoxWatcher::Finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return seen_;
}

void BoxWatcher::Watch(Dismiss how, int timeoutMs) {
    const DWORD self = GetCurrentProcessId();
    HWND box = nullptr;
    WaitFor([&] { return stop_ || (box = FindTopLevelWindow(self, kDialogClass)) != nullptr; },
            timeoutMs);
    if (!box) return;
    Sleep(100);  // let the box finish its start-up (focus, position)
    // Fills only the base part; focus and dismissed are set separately.
    static_cast<BoxContent&>(content_) = ReadBox(box);
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // GetFocus would report on the watcher's own thread, so the UI thread is asked by id.
    GetGUIThreadInfo(uiThread_, &info);
    content_.focus = info.hwndFocus;
    seen_ = true;
    HWND target = info.hwndFocus ? info.hwndFocus : box;
    switch (how) {
    case Dismiss::ClickOk:
        PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        break;
    case Dismiss::Enter:
        PostMessageW(target, WM_KEYDOWN, VK_RETURN, 1);
        PostMessageW(target, WM_KEYUP, VK_RETURN, 0xC0000001);
        break;
    case Dismiss::Escape:
        PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 1);
        PostMessageW(target, WM_KEYUP, VK_ESCAPE, 0xC0000001);
        break;
    case Dismiss::CloseButton:
        PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    }
    // A box that ignored the action is clicked away, so the test goes on.
    WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 2000);
    // Recorded before the fallback click, so it tells whether the chosen action itself worked.
    content_.dismissed = !IsWindow(box) || !IsWindowVisible(box);
    if (!content_.dismissed) PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
}
