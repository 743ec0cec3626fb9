// Test form and watcher. The watcher finds boxes by their dialog class
// #32770 among the top-level windows of this process.
#include "UiTestSupport_win.h"

#include <chrono>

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

TTestForm::~TTestForm() { ++destroyed; }

void TTestForm::Reset() {
    createAction = nullptr;
    clickAction = nullptr;
    clicks1 = clicks2 = closes = destroyed = 0;
    closeActionIn = TCloseAction::caNone;
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        Application->ProcessMessages();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void Pump(int ms) {
    PumpUntil([] { return false; }, ms);
}

TTestForm* ShowTestForm() {
    TTestForm* form = nullptr;
    Application->CreateForm(form);
    if (!form || !form->Handle()) return form;
    form->Show(SW_SHOWNORMAL);
    SetForegroundWindow(form->Handle());
    PumpUntil([form] { return GetFocus() != nullptr && IsChild(form->Handle(), GetFocus()); });
    return form;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring TextOf(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}

RECT RectInClient(HWND control, HWND parent) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

HICON IconOf(HWND staticControl) {
    return reinterpret_cast<HICON>(SendMessageW(staticControl, STM_GETICON, 0, 0));
}

namespace {

HWND FindBox() {
    struct Search {
        DWORD process;
        HWND found;
    } search{GetCurrentProcessId(), nullptr};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == s->process && IsWindowVisible(w) && ClassOf(w) == L"#32770") {
                s->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void ReadBox(HWND box, BoxContent& content) {
    content.box = box;
    content.owner = GetWindow(box, GW_OWNER);
    content.ownerEnabled = content.owner && IsWindowEnabled(content.owner);
    content.title = TextOf(box);
    GetWindowRect(box, &content.rect);
    GetClientRect(box, &content.client);
    content.ok = GetDlgItem(box, IDOK);
    if (content.ok) content.okRect = RectInClient(content.ok, box);
    EnumChildWindows(
        box,
        [](HWND w, LPARAM p) -> BOOL {
            auto* c = reinterpret_cast<BoxContent*>(p);
            if (!IsWindowVisible(w)) return TRUE;
            const std::wstring cls = ClassOf(w);
            if (cls == L"Static") {
                if (IconOf(w)) c->hasIcon = true;
                const std::wstring text = TextOf(w);
                if (!text.empty()) {
                    if (c->texts.empty()) c->textRect = RectInClient(w, c->box);
                    c->texts.push_back(text);
                }
            } else if (cls == L"Button") {
                c->buttons.push_back(TextOf(w));
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&content));
}

}  // namespace

BoxWatcher::BoxWatcher(Dismiss how, int timeoutMs)
    : uiThread_(GetCurrentThreadId()), thread_([this, how, timeoutMs] { Watch(how, timeoutMs); }) {}

BoxWatcher::~BoxWatcher() { Finish(); }

bool BoxWatcher::Finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return seen_;
}

void BoxWatcher::Watch(Dismiss how, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    HWND box = nullptr;
    while (!stop_ && !(box = FindBox())) {
        if (std::chrono::steady_clock::now() >= deadline) return;
        Sleep(10);
    }
    if (!box) return;
    Sleep(100);  // let the box finish its start-up (focus, position)
    ReadBox(box, content_);
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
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
    for (int i = 0; i < 200 && IsWindow(box) && IsWindowVisible(box); ++i) Sleep(10);
    content_.dismissed = !IsWindow(box) || !IsWindowVisible(box);
    if (!content_.dismissed) PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
}
