// The application object over Win32: what the program needs before its
// first form, the message loop, and the error box.
#include "Forms.h"

#include <windows.h>

#include <commctrl.h>

#include "AppText.h"
#include "FormRules.h"
#include "FormWindow_win.h"
#include "WinHelpers_win.h"

// Holds the application's start-up, message loop and error reporting together. The constructor
// acquires what forms need and publishes itself through this pointer; the destructor releases it.
// BuildForm loads forms and makes the first one the main form, which Run shows before it
// alternates between messages, idle work and waiting. Terminate and WM_QUIT both end the loop
// through the shared flag terminated_.
TApplication* Application = nullptr;

BOOL(WINAPI* LoopWaitMessage)() = WaitMessage;

TApplication::TApplication() : TComponent(nullptr) {
    // Application is assigned last, so a constructor that throws leaves it null.
    if (Application) throw Exception(u"The application object exists already");
    title_ = ModuleTitle();
    const TAppIcons icons = LoadApplicationIcons();
    largeIcon_ = icons.largeIcon;
    smallIcon_ = icons.smallIcon;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    if (!RegisterFormWindowClass(largeIcon_, smallIcon_))
        throw Exception(u"Cannot register the window class of forms");
    RegisterStandardControls();
    // Terminate posts to this thread's queue, so Run belongs on the thread that constructed the
    // object.
    loopThread_ = GetCurrentThreadId();
    Application = this;
}

TApplication::~TApplication() {
    // Windows go before their class, since Windows refuses to unregister a class that still has
    // windows.
    DestroyComponents();
    UnregisterFormWindowClass();
    TAppIcons icons{largeIcon_, smallIcon_};
    DestroyApplicationIcons(icons);
    Application = nullptr;
}

void TApplication::Initialize() {}

void TApplication::Terminate() {
    terminated_ = true;
    // WM_NULL does nothing itself; it wakes a waiting loop so that Run sees the flag.
    PostThreadMessageW(loopThread_, WM_NULL, 0, 0);
}

void TApplication::Notification(TComponent* component, TOperation operation) {
    if (operation != TOperation::opRemove) return;
    if (mainForm_ == component) mainForm_ = nullptr;
    const auto found = formReferences_.find(component);
    if (found == formReferences_.end()) return;
    const auto forget = std::move(found->second);
    // The entry is gone before the callback runs, so the callback cannot meet it again.
    formReferences_.erase(found);
    forget();
}

// A form that cannot be built is reported and ends the application.
void TApplication::BuildForm(TForm* form, std::function<void()> forget) {
    formReferences_[form] = std::move(forget);
    if (!mainForm_) mainForm_ = form;
    try {
        form->Load();
    } catch (...) {
        // Must run inside the catch block, because HandleException picks up the exception in
        // flight.
        HandleException(form);
        Terminate();
    }
}

void TApplication::Run() {
    if (mainForm_ && mainForm_->Handle()) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        GetStartupInfoW(&startup);
        mainForm_->Show(MainFormShowCommand((startup.dwFlags & STARTF_USESHOWWINDOW) != 0,
                                            startup.wShowWindow));
    }
    while (!terminated_) {
        if (ProcessMessage() || terminated_) continue;
        if (OnIdle) Guarded(*this, this, [this] { OnIdle(this); });
        // OnIdle may have pumped a WM_QUIT, which leaves no message behind to end the wait.
        if (!terminated_) LoopWaitMessage();
    }
    DestroyComponents();
    // Cleared so that a later Run does not end at once.
    terminated_ = false;
}

void TApplication::ProcessMessages() {
    while (ProcessMessage()) {
    }
}

// One message, if one is waiting. Messages for windows that are not ours
// are dispatched as they are.
bool TApplication::ProcessMessage() {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (msg.message == WM_QUIT) {
        // The quit message is already off the queue, so this flag alone carries it from a nested
        // ProcessMessages to Run.
        terminated_ = true;
        return true;
    }
    Guarded(*this, this, [&msg] {
        if (HandleDialogKey(msg)) return;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    });
    return true;
}

void TApplication::HandleException(TObject*) {
    if (!std::current_exception()) return;
    try {
        try {
            // Rethrown to sort it by type; EAbort ends here without a box.
            throw;
        } catch (const EAbort&) {
        } catch (const Exception& error) {
            ShowException(error);
        } catch (const std::exception& error) {
            ShowErrorText(Utf8ToString(error.what()));
        } catch (...) {
            ShowErrorText(u"Unknown error");
        }
    } catch (...) {
        // Showing the error failed too; nothing is left to tell it with.
    }
}

void TApplication::ShowException(const Exception& error) { ShowErrorText(error.Message()); }

void TApplication::ShowErrorText(const String& message) {
    // "Disk full" gains a full stop; "Disk full!" does not, as "!" lies below ".".
    MessageDialog(ErrorBoxText(message), title_, MB_OK | MB_ICONERROR);
}

int TApplication::MessageDialog(const String& text, const String& caption, unsigned flags) {
    return MessageBoxW(BoxOwner(), WideOf(text), WideOf(caption), flags);
}

THandle TApplication::BoxOwner() const {
    return ModalBoxOwner(GetActiveWindow(), mainForm_ ? mainForm_->Handle() : nullptr);
}
