// The forms' window procedure. The message loop handles the dialog keys
// itself (Tab, Shift+Tab, Enter, Esc), because the system's dialog navigation
// would turn Enter in an edit box into a press of a default button. Each
// message is handled inside a guard that hands an escaping error to the
// application.
#include "FormWindow_win.h"

#include "FormRules.h"
#include "Forms.h"
#include "WinHelpers_win.h"

namespace {

// Registers the one window class of all forms and connects its windows to their TForm objects. The
// form's pointer arrives as the creation parameter and stays in the window's user data from
// WM_NCCREATE until WM_NCDESTROY or the form's destructor clears it; the window procedure and
// FormOf both read it there. FormOf first compares the class atom, so it finds no form while the
// class is unregistered. Keys take another path: HandleDialogKey looks up the form from the
// message's root window and moves the focus or clicks a button before normal dispatch.
ATOM formClass = 0;

// GetKeyState sets the top bit of its signed result while the key is down, hence the test for a
// negative value.
bool ShiftDown() { return GetKeyState(VK_SHIFT) < 0; }
bool CtrlOrAltDown() { return GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0; }

void ClickButton(TControl* control) {
    if (auto* button = dynamic_cast<TButton*>(control))
        Guarded(*Application, button, [button] { button->Click(); });
}

// true: the message is handled and result holds the answer. After
// WM_ENDSESSION and kReleaseMessage the form no longer exists.
bool HandleMessage(TForm& form, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                   LRESULT& result) {
    switch (message) {
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            // The focused control is noted here so that the next activation can return to it; the
            // false result still lets the default procedure run.
            form.Deactivated(GetFocus());
            return false;
        }
        if (!HIWORD(wParam)) form.Activated();  // not while minimised
        // The default procedure would put the focus on the form window itself, undoing what
        // Activated did.
        return true;
    case WM_SETFOCUS:
        form.FocusReceived();
        return true;
    case WM_COMMAND:
        // A menu command also carries 0, the value of BN_CLICKED, in the high word; only a
        // control's notification has a window in lParam.
        if (HIWORD(wParam) == BN_CLICKED && lParam) {
            ClickButton(form.ControlOf(reinterpret_cast<HWND>(lParam)));
            return true;
        }
        return false;
    case WM_CLOSE:
        form.Close();
        return true;
    case WM_HELP:  // no control carries help
        result = TRUE;
        return true;
    case WM_QUERYENDSESSION:
        result = TRUE;
        return true;
    case WM_ENDSESSION:
        if (wParam) {
            Application->Terminate();
            Application->DestroyComponents();
        }
        return true;
    case kReleaseMessage:
        // The destructor clears the user data before destroying the window, so the messages sent
        // meanwhile go to the default procedure and not to the dying form.
        delete &form;
        return true;
    case WM_NCDESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        form.WindowDestroyed();
        return false;
    default:
        return false;
    }
}

LRESULT CALLBACK FormWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* form = static_cast<TForm*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        // The form knows its handle from here on, before CreateWindowExW has returned.
        form->WindowCreated(window);
    }
    auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages, such as WM_GETMINMAXINFO, can come before WM_NCCREATE, and others after the
    // pointer was cleared.
    if (!form) return DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    try {
        if (HandleMessage(*form, window, message, wParam, lParam, result)) return result;
    } catch (...) {
        Application->HandleException(form);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

ATOM RegisterFormWindowClass(HICON largeIcon, HICON smallIcon) {
    if (formClass) return formClass;
    const String name(kFormWindowClass);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = FormWindowProc;
    wc.hInstance = ModuleInstance();
    wc.hIcon = largeIcon;
    wc.hIconSm = smallIcon;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class background given as a system colour must be the colour's index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = WideOf(name);
    formClass = RegisterClassExW(&wc);
    return formClass;
}

void UnregisterFormWindowClass() {
    if (formClass) UnregisterClassW(MAKEINTATOM(formClass), ModuleInstance());
    formClass = 0;
}

ATOM FormWindowClass() { return formClass; }

TForm* FormOf(HWND window) {
    // Other window classes use their user data for their own ends; without the atom test a foreign
    // value could be taken for a TForm pointer.
    if (!window || !formClass || GetClassLongPtrW(window, GCW_ATOM) != formClass) return nullptr;
    return reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

bool HandleDialogKey(const MSG& msg) {
    if (msg.message != WM_KEYDOWN) return false;
    TForm* form = FormOf(GetAncestor(msg.hwnd, GA_ROOT));
    if (!form) return false;
    TControl* control = form->ControlOf(msg.hwnd);
    switch (msg.wParam) {
    case VK_TAB:
        if (CtrlOrAltDown()) return false;
        form->FocusControl(form->FindNextControl(control, !ShiftDown()));
        return true;
    case VK_RETURN:
        // Enter is used up even when the control is no button; the cast in ClickButton then yields
        // null and nothing happens.
        ClickButton(control);
        return true;
    case VK_ESCAPE:
        return true;
    default:
        return false;
    }
}
