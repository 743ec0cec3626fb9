// Forms and the application over Win32. A form's window is a top-level
// window of our own class "SorvinForm"; its controls are its child windows.
// The message loop handles the dialog keys itself (Tab, Shift+Tab, Enter,
// Esc), because the system's dialog navigation would turn Enter in an edit
// box into a press of a default button.
#include "Forms.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "AppText.h"
#include "FormRules.h"
#include "Layout.h"
#include "Win_internal.h"

namespace {

constexpr wchar_t FormClassName[] = L"SorvinForm";
constexpr UINT ReleaseMessage = WM_APP + 1;  // a form with caFree deletes itself
constexpr int ModulePathBuffer = 256;

// LoadApplicationIcon fills both icons, and the window class copies them when it is registered.
// They have to be set before the first call of FormWindow::Class(), because the class is
// registered once and a later change here would not reach it.
HICON appIconLarge = nullptr;
HICON appIconSmall = nullptr;

bool Contains(const std::vector<String>& items, std::u16string_view item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// Raises at the first item that is not in the allowed list. An empty set passes, and so does an
// item given twice.
void CheckSetItems(const String& property, const std::vector<String>& items,
                   std::initializer_list<std::u16string_view> allowed) {
    for (const String& item : items)
        if (std::find(allowed.begin(), allowed.end(), item) == allowed.end())
            RaiseInvalidPropertyValue(property);
}

// The capital after "On" is what tells an event from a plain property: "OnClose" is an event,
// while "On" and "Only" are not. The size test comes first so that name[2] exists when it is read.
bool IsEventName(const String& name) {
    return name.size() > 2 && name[0] == u'O' && name[1] == u'n' && name[2] >= u'A' &&
           name[2] <= u'Z';
}

// Shifts a to z alone, for example 0x61 to 0x41; other characters, accented letters included, stay
// as they are.
String UpperCase(String s) {
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
    return s;
}

// The layout text embedded as RCDATA under the form's class name.
std::string_view LayoutResource(const String& className) {
    const String name = UpperCase(className);
    // Type 10 is the number behind RT_RCDATA.
    HRSRC found = FindResourceW(ModuleInstance(), WideOf(name), MAKEINTRESOURCEW(10));
    HGLOBAL loaded = found ? LoadResource(ModuleInstance(), found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) throw Exception(u"Resource " + name + u" not found");
    // The view points straight into the resource mapped with the module; nothing is copied and
    // nothing has to be freed. The text has no terminating zero to rely on, so the length comes
    // from SizeofResource.
    return {static_cast<const char*>(data), SizeofResource(ModuleInstance(), found)};
}

String ModuleTitle() {
    wchar_t path[ModulePathBuffer] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, ModulePathBuffer);
    // When the path does not fit, the returned length is the buffer size itself, 256, and the last
    // place holds the terminator. The minimum then gives 255 characters. A failure returns 0 and
    // gives an empty text.
    const std::u16string_view text(reinterpret_cast<const char16_t*>(path),
                                   std::min<DWORD>(length, ModulePathBuffer - 1));
    // CharLowerW takes a single character instead of a string when the pointer's upper bits are
    // zero, and returns the converted character the same way; hence the casts in both directions.
    return TitleFromModulePath(text, [](char16_t c) {
        return static_cast<char16_t>(reinterpret_cast<UINT_PTR>(
            CharLowerW(reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(c)))));
    });
}

// The same icon resource is loaded once for each size the system asks for, so the small one need
// not be shrunk from the large. If the resource is missing, the handles stay null and no error is
// raised.
void LoadApplicationIcon() {
    HINSTANCE instance = ModuleInstance();
    appIconLarge = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXICON),
                                                 GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    appIconSmall = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
}

// The high bit of the key state means "down" and makes the SHORT negative. GetKeyState answers for
// the moment of the message being processed, not for the keyboard as it is now.
bool ShiftDown() { return GetKeyState(VK_SHIFT) < 0; }
bool CtrlOrAltDown() { return GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0; }

}  // namespace

HINSTANCE ModuleInstance() { return GetModuleHandleW(nullptr); }

// The window procedure of every form. Each message is handled inside a catch
// that hands an escaping error to the application.
struct FormWindow {
    static ATOM Class() {
        // The lambda runs on the first call and the atom is kept for later ones.
        static const ATOM atom = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.style = CS_DBLCLKS;
            wc.lpfnWndProc = Proc;
            wc.hInstance = ModuleInstance();
            wc.hIcon = appIconLarge;
            wc.hIconSm = appIconSmall;
            wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            // A system colour used as a class brush has to be given as its index plus one, so that
            // index 0 is not taken for a null brush.
            wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
            wc.lpszClassName = FormClassName;
            return RegisterClassExW(&wc);
        }();
        return atom;
    }

    static TForm* FormOf(HWND window) {
        // The class is checked before the user data is read, because another class may keep
        // something else in that slot, and casting it to a form would be wrong.
        if (!window || GetClassLongPtrW(window, GCW_ATOM) != Class()) return nullptr;
        return reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }

    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // CreateHandle passes the form as the last argument of CreateWindowExW, and it arrives
        // here in lpCreateParams. Storing the link both ways now means that the messages sent
        // later during creation already find the form and its handle.
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            auto* form = static_cast<TForm*>(create->lpCreateParams);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
            form->handle_ = window;
        }
        auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // There is no form before WM_NCCREATE, when a window may already get WM_GETMINMAXINFO, nor
        // after the link has been cut in WM_NCDESTROY or in the destructor.
        if (!form) return DefWindowProcW(window, message, wParam, lParam);
        LRESULT result = 0;
        // An exception must not unwind through the system code that called this procedure, so it
        // has to stop here.
        try {
            // Handle may have deleted the form, so after a true answer nothing but the local
            // result is read.
            if (Handle(*form, window, message, wParam, lParam, result)) return result;
        } catch (...) {
            Application->HandleException(form);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    // true: the message is handled and result holds the answer. After
    // WM_ENDSESSION and ReleaseMessage the form no longer exists.
    static bool Handle(TForm& form, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                       LRESULT& result) {
        switch (message) {
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                // Remembered for Activated to restore. When the focus is not in a control of this
                // form, ControlOf gives null and the earlier choice stays.
                if (TControl* focused = form.ControlOf(GetFocus())) form.activeControl_ = focused;
                return false;
            }
            // The high word is nonzero while the window is minimized, and the focus is left alone
            // then. Returning true keeps the default procedure from putting the focus on the form
            // itself.
            if (!HIWORD(wParam)) Activated(form);
            return true;
        case WM_SETFOCUS:
            // A focus that lands on the form's own window is passed on to the active control;
            // without one the form keeps it.
            if (form.activeControl_ && form.activeControl_->Handle())
                SetFocus(form.activeControl_->Handle());
            return true;
        case WM_COMMAND:
            // BN_CLICKED is 0, and so is the high word of a menu command. A nonzero lParam, the
            // control's window, tells the two apart.
            if (HIWORD(wParam) == BN_CLICKED && lParam) {
                TControl* control = form.ControlOf(reinterpret_cast<HWND>(lParam));
                if (auto* button = dynamic_cast<TButton*>(control))
                    Guarded(button, [button] { button->Click(); });
                return true;
            }
            return false;
        case WM_CLOSE:
            // Close decides what becomes of the window. Answering true keeps the default procedure
            // from destroying it.
            form.Close();
            return true;
        case WM_HELP:  // no control carries help
            result = TRUE;
            return true;
        case WM_QUERYENDSESSION:
            result = TRUE;
            return true;
        case WM_ENDSESSION:
            // wParam is zero when the session does not end after all, and then nothing is torn
            // down. Otherwise the process may be gone as soon as this message returns, so the
            // components are destroyed here instead of waiting for the end of Run.
            if (wParam) {
                Application->Terminate();
                Application->DestroyComponents();
            }
            return true;
        case ReleaseMessage:
            // The destructor cuts the window's link to the form before destroying the window, so
            // the messages sent by that no longer reach this object.
            delete &form;
            return true;
        case WM_NCDESTROY:
            // This is the last message a window gets. The form object may outlive its window, for
            // instance when the system destroys an owned window along with its owner; with a null
            // handle, Show does nothing and the destructor does not destroy the window again.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            form.handle_ = nullptr;
            return false;
        default:
            return false;
        }
    }

    // The first activation focuses the first control in tab order with its
    // text selected; a later one gives the focus back where it was.
    static void Activated(TForm& form) {
        if (!form.activated_) {
            form.activated_ = true;
            form.FocusControl(form.activeControl_ ? form.activeControl_
                                                  : form.FindNextControl(nullptr, true));
        } else if (form.activeControl_ && form.activeControl_->Handle()) {
            SetFocus(form.activeControl_->Handle());
        } else {
            // WM_ACTIVATE is answered without the default procedure, so the form has to take the
            // focus itself when no control can, or its keyboard input would have no target.
            SetFocus(form.handle_);
        }
    }

    // The dialog keys of a form's controls; true: the key is used up.
    static bool HandleKey(const MSG& msg) {
        // Alt combinations arrive as WM_SYSKEYDOWN and so pass by untouched.
        if (msg.message != WM_KEYDOWN) return false;
        // The message carries the window with the focus, which is a control or a window inside
        // one. GA_ROOT climbs to the top-level window; if that is not one of our forms, such as a
        // message box, the key is left to it.
        TForm* form = FormOf(GetAncestor(msg.hwnd, GA_ROOT));
        if (!form) return false;
        TControl* control = form->ControlOf(msg.hwnd);
        switch (msg.wParam) {
        case VK_TAB:
            if (CtrlOrAltDown()) return false;
            // control is null when the form itself has the focus. The search then starts at the
            // first control, or with Shift at the last.
            form->FocusControl(form->FindNextControl(control, !ShiftDown()));
            return true;
        case VK_RETURN:
            // Enter clicks the button that has the focus. In any other control the key is used up
            // without effect.
            if (auto* button = dynamic_cast<TButton*>(control))
                Guarded(button, [button] { button->Click(); });
            return true;
        case VK_ESCAPE:
            return true;
        default:
            return false;
        }
    }
};

TForm::TForm(TComponent* owner, std::u16string_view className)
    : TComponent(owner), className_(className) {}

// The components go here and not in the base destructor, because by then this class's Notification
// would no longer be called and its members would be gone. The loop relies on each deleted
// component taking itself off the list.
TForm::~TForm() {
    while (!Components().empty()) delete Components().back();
    if (handle_) {
        // The link is cut first, so the messages DestroyWindow sends go to the default procedure
        // and not to a half-destroyed form.
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        DestroyWindow(handle_);
    }
    // The font goes last, when no window of the form is left that might draw with it.
    if (font_) DeleteObject(font_);
}

void TForm::SetCaption(const String& caption) {
    caption_ = caption;
    if (handle_) SetWindowTextW(handle_, WideOf(caption_));
}

// Handlers have to be published before Load, which looks them up by name and fails on an unknown
// one. Publishing a name again replaces the earlier handler.
void TForm::PublishHandler(std::u16string_view name, TNotifyEvent handler) {
    notifyHandlers_[String(name)] = std::move(handler);
}

// Close handlers have a type of their own and so a map of their own; the same name may stand in
// both maps without a clash.
void TForm::PublishHandler(std::u16string_view name, TCloseEvent handler) {
    closeHandlers_[String(name)] = std::move(handler);
}

void TForm::Notification(TComponent* component, TOperation operation) {
    if (operation != TOperation::opRemove) return;
    // A component being removed is dropped from the bound fields, the tab candidates and the
    // active control, so that none of them keeps a pointer to a deleted object.
    for (auto& [name, field] : fields_) field.forget(component);
    controls_.erase(std::remove(controls_.begin(), controls_.end(), component), controls_.end());
    if (activeControl_ == component) activeControl_ = nullptr;
}

void TForm::Load() { Load(ParseLayout(LayoutResource(className_))); }

void TForm::Load(const TLayoutObject& layout) {
    if (layout.className != className_)
        throw Exception(u"Layout of " + className_ + u" describes " + layout.className);
    SetName(layout.name);
    for (const auto& [name, value] : layout.properties) ApplyProperty(*this, name, value);
    for (const TLayoutObject& child : layout.children) LoadChild(child);
    // OnCreate runs when all components exist and the fields are bound, but before the form has a
    // window. What the handler sets, the caption for one, is thus already in place when
    // CreateHandle builds the window.
    RunOnCreate();
    CreateHandle();
}

// An event property names a published handler; any other property goes to
// the component itself.
void TForm::ApplyProperty(TComponent& target, const String& name, const TPropertyValue& value) {
    if (!IsEventName(name)) {
        target.SetProperty(name, value);
        return;
    }
    const String& handler = value.AsIdentifier(name);
    // OnClose of the form is the one event looked up among the close handlers. OnClose on a child
    // goes on to the lookup below like any other event.
    if (&target == this && name == u"OnClose") {
        const auto found = closeHandlers_.find(handler);
        if (found == closeHandlers_.end()) throw Exception(u"Handler " + handler + u" not found");
        onClose_ = found->second;
        return;
    }
    const auto found = notifyHandlers_.find(handler);
    if (found == notifyHandlers_.end()) throw Exception(u"Handler " + handler + u" not found");
    // Null for a component that is not a control; any event on it ends as "Unknown event". The
    // handler is looked up first, so a missing handler is reported before an unknown event.
    auto* control = dynamic_cast<TControl*>(&target);
    if (&target == this && name == u"OnCreate") onCreate_ = found->second;
    else if (!control || !control->SetEvent(name, found->second))
        throw Exception(u"Unknown event " + name);
}

void TForm::LoadChild(const TLayoutObject& object) {
    if (!object.children.empty())
        throw Exception(u"Component " + object.name + u" cannot hold components");
    // The form is the owner from the start, so its destructor deletes the component even if one of
    // the next steps throws.
    TComponent* component = FindComponentClass(object.className)(this);
    component->SetName(object.name);
    if (auto* control = dynamic_cast<TControl*>(component)) controls_.push_back(control);
    for (const auto& [name, value] : object.properties) ApplyProperty(*component, name, value);
    // A layout name without a published field is fine; the component then just has no field
    // pointing to it. A field that exists but refuses the component's class stops the load.
    const auto field = fields_.find(object.name);
    if (field != fields_.end() && !field->second.bind(component))
        throw Exception(u"Field " + object.name + u" does not fit class " + object.className);
}

void TForm::RunOnCreate() {
    if (onCreate_) Guarded(this, [this] { onCreate_(this); });
}

void TForm::SetProperty(const String& name, const TPropertyValue& value) {
    auto integer = [&] { return static_cast<int>(value.AsInteger(name)); };
    if (name == u"Left" || name == u"Top") {
        integer();  // the window system places the form
    } else if (name == u"Caption") {
        SetCaption(value.AsText(name));
    } else if (name == u"ClientWidth") {
        clientWidth_ = integer();
    } else if (name == u"ClientHeight") {
        clientHeight_ = integer();
    } else if (name == u"BorderIcons") {
        const auto& items = value.AsSet(name);
        // The check comes before the assignments, so a rejected set changes none of the flags. An
        // icon left out is switched off: a set of just biSystemMenu clears the other three.
        CheckSetItems(name, items, {u"biSystemMenu", u"biMinimize", u"biMaximize", u"biHelp"});
        systemMenu_ = Contains(items, u"biSystemMenu");
        minimizeBox_ = Contains(items, u"biMinimize");
        maximizeBox_ = Contains(items, u"biMaximize");
        helpButton_ = Contains(items, u"biHelp");
    } else if (name == u"BorderStyle") {
        const String& style = value.AsIdentifier(name);
        if (style != u"bsSingle" && style != u"bsSizeable") RaiseInvalidPropertyValue(name);
        sizeable_ = style == u"bsSizeable";
    } else if (name == u"Color") {
        // clBtnFace is what the window class paints anyway, so there is nothing to store; the
        // value is merely checked.
        if (value.AsIdentifier(name) != u"clBtnFace") RaiseInvalidPropertyValue(name);
    } else if (name == u"Font.Charset") {
        const String& charset = value.AsIdentifier(name);
        if (charset == u"DEFAULT_CHARSET") fontCharset_ = DEFAULT_CHARSET;
        else if (charset == u"ANSI_CHARSET") fontCharset_ = ANSI_CHARSET;
        else RaiseInvalidPropertyValue(name);
    } else if (name == u"Font.Color") {
        if (value.AsIdentifier(name) != u"clWindowText") RaiseInvalidPropertyValue(name);
    } else if (name == u"Font.Height") {
        fontHeight_ = integer();
    } else if (name == u"Font.Name") {
        fontName_ = value.AsText(name);
    } else if (name == u"Font.Style") {
        const auto& items = value.AsSet(name);
        CheckSetItems(name, items, {u"fsBold", u"fsItalic", u"fsUnderline", u"fsStrikeOut"});
        fontWeight_ = Contains(items, u"fsBold") ? FW_BOLD : FW_NORMAL;
        fontItalic_ = Contains(items, u"fsItalic");
        fontUnderline_ = Contains(items, u"fsUnderline");
        fontStrikeOut_ = Contains(items, u"fsStrikeOut");
    } else if (name == u"PixelsPerInch") {
        pixelsPerInch_ = integer();
    } else if (name == u"TextHeight") {
        textHeight_ = integer();
    } else {
        TComponent::SetProperty(name, value);
    }
}

// The font follows the screen's density; when the height of "0" in it is
// no longer the one the layout was made for, so does all geometry.
void TForm::ScaleToScreen() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    const int height = ScaledFontHeight(fontHeight_, pixelsPerInch_, dpi);
    font_ = CreateFontW(height, 0, 0, 0, fontWeight_, fontItalic_, fontUnderline_, fontStrikeOut_,
                        static_cast<DWORD>(fontCharset_), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                        DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, WideOf(fontName_));
    // The new font is selected into the screen's device context just to measure it. The old one
    // has to be put back before the context is released, so that font_ is not left selected there.
    HGDIOBJ old = SelectObject(screen, font_);
    SIZE zero{};
    GetTextExtentPoint32W(screen, L"0", 1, &zero);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    // A height of zero or less means the measurement failed, and the layout's own geometry is
    // kept.
    if (zero.cy == textHeight_ || zero.cy <= 0) return;
    auto scale = [&](int v) { return ScaledToTextHeight(v, textHeight_, zero.cy); };
    // The bounds are scaled in place, so a second run on the same layout would scale them twice.
    // It has to happen before the controls' windows are made, as those are created after it in
    // CreateHandle.
    for (TControl* c : controls_)
        c->SetBounds(scale(c->Left()), scale(c->Top()), scale(c->Width()), scale(c->Height()));
    clientWidth_ = scale(clientWidth_);
    clientHeight_ = scale(clientHeight_);
}

void TForm::CreateHandle() {
    ScaleToScreen();
    // BuildForm enters the first form as the main form before loading it, so that form already
    // finds itself here.
    const bool main = Application->MainForm() == this;
    DWORD style = WS_CAPTION | WS_CLIPCHILDREN;
    if (systemMenu_) style |= WS_SYSMENU;
    // The system shows the minimize and maximize boxes only together with the system menu.
    if (systemMenu_ && minimizeBox_) style |= WS_MINIMIZEBOX;
    if (systemMenu_ && maximizeBox_) style |= WS_MAXIMIZEBOX;
    if (sizeable_) style |= WS_THICKFRAME;
    DWORD exStyle = 0;
    // Windows does not allow the help button together with a minimize or maximize box, so either
    // of those wins over it.
    if (systemMenu_ && helpButton_ && !minimizeBox_ && !maximizeBox_) exStyle |= WS_EX_CONTEXTHELP;
    HWND owner = nullptr;
    if (Application->MainFormOnTaskBar) {
        // The main form gets its own taskbar button. The other forms are owned by its window,
        // which keeps them above it, hides them when it is minimized and gives them no button of
        // their own.
        if (main) exStyle |= WS_EX_APPWINDOW;
        else if (Application->MainForm()) owner = Application->MainForm()->Handle();
    }
    // The layout gives the client size, and AdjustWindowRectEx grows the rectangle outwards around
    // it. With borders of 8 and a top of 31, a client area of 300 by 200 becomes (-8, -31, 308,
    // 208), a window of 316 by 239.
    RECT frame{0, 0, clientWidth_, clientHeight_};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    // The returned handle is not needed: WM_NCCREATE has set handle_, and WM_NCDESTROY clears it
    // again if creation fails later on. Testing handle_ therefore covers both cases.
    CreateWindowExW(exStyle, MAKEINTATOM(FormWindow::Class()), WideOf(caption_), style,
                    CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                    frame.bottom - frame.top, owner, nullptr, ModuleInstance(), this);
    if (!handle_) throw Exception(u"Cannot create the window of " + Name());
    // The frame of a theme may differ from what AdjustWindowRectEx assumes.
    RECT client{};
    GetClientRect(handle_, &client);
    // A client rectangle starts at 0, so right and bottom are its size. If 300 was wanted and 296
    // came out, dw is 4 and the window is made 4 wider. The window is not visible yet, so the
    // correction is not seen.
    const int dw = clientWidth_ - client.right, dh = clientHeight_ - client.bottom;
    if (dw || dh)
        SetWindowPos(handle_, nullptr, 0, 0, frame.right - frame.left + dw,
                     frame.bottom - frame.top + dh, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The controls come last, because a child window needs its parent to exist.
    for (TControl* control : controls_) control->CreateHandle(*this);
}

void TForm::Show(int showCommand) {
    if (!handle_) return;
    ShowWindow(handle_, showCommand);
    // Paints at once instead of waiting until the queue has no other messages.
    UpdateWindow(handle_);
}

// The close is always allowed. The main form's close ends the application.
void TForm::Close() {
    // Without a handler the form is hidden. The handler may choose another action, and caNone
    // leaves the window as it is.
    TCloseAction action = TCloseAction::caHide;
    if (onClose_) onClose_(this, action);
    if (action == TCloseAction::caNone) return;
    // For the main form every action but caNone ends the application, caMinimize included.
    if (Application->MainForm() == this) {
        Application->Terminate();
    } else if (action == TCloseAction::caHide) {
        ShowWindow(handle_, SW_HIDE);
    } else if (action == TCloseAction::caMinimize) {
        ShowWindow(handle_, SW_MINIMIZE);
    } else {
        // The form is not deleted here, since Close and its callers, perhaps a handler of this
        // very form, are still using it. The posted message deletes it when it is taken from the
        // queue.
        PostMessageW(handle_, ReleaseMessage, 0, 0);
    }
}

void TForm::FocusControl(TControl* control) {
    // With no control, or one without a window, both the focus and activeControl_ stay as they
    // were.
    if (!control || !control->Handle()) return;
    SetFocus(control->Handle());
    activeControl_ = control;
    if (auto* edit = dynamic_cast<TEdit*>(control)) edit->SelectAll();
}

TControl* TForm::FindNextControl(TControl* current, bool forward) const {
    // IsWindowVisible also asks for visible parents, so a form that is hidden has no candidates
    // and the answer is null.
    std::vector<TControl*> order;
    for (TControl* c : controls_)
        if (c->CanFocus() && c->Handle() && IsWindowVisible(c->Handle()) &&
            IsWindowEnabled(c->Handle()))
            order.push_back(c);
    if (order.empty()) return nullptr;
    // The stable sort leaves controls with equal tab order in the order of the layout.
    std::stable_sort(order.begin(), order.end(),
                     [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
    const auto at = std::find(order.begin(), order.end(), current);
    const std::size_t n = order.size();
    if (at == order.end()) return forward ? order.front() : order.back();
    const std::size_t i = static_cast<std::size_t>(at - order.begin());
    // Wraps at both ends. With three controls, forward from 2 gives 3 % 3 = 0, and back from 0
    // gives (0 + 2) % 3 = 2. Adding n - 1 avoids taking 1 from an unsigned 0.
    return order[forward ? (i + 1) % n : (i + n - 1) % n];
}

TControl* TForm::ControlOf(THandle window) const {
    if (!window) return nullptr;
    // IsChild also finds windows inside a control, such as the edit box of a combo box. The form's
    // own window belongs to no control and gives null.
    for (TControl* c : controls_)
        if (c->Handle() && (c->Handle() == window || IsChild(c->Handle(), window))) return c;
    return nullptr;
}

// The application object, made before main() runs.
TApplication TheApplication;
// The address is a constant, so this pointer is set before any constructor runs and is valid even
// while TheApplication is being built.
TApplication* Application = &TheApplication;

TApplication::TApplication() : TComponent(nullptr), title_(ModuleTitle()) {
    LoadApplicationIcon();
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    RegisterStandardControls();
}

// After Run the list is already empty. Otherwise the components have to go in this body, while the
// Notification override and the maps it uses still exist.
TApplication::~TApplication() { DestroyComponents(); }

void TApplication::Initialize() {}

void TApplication::DestroyComponents() {
    while (!Components().empty()) delete Components().back();
}

void TApplication::Notification(TComponent* component, TOperation operation) {
    if (operation != TOperation::opRemove) return;
    if (mainForm_ == component) mainForm_ = nullptr;
    const auto found = formReferences_.find(component);
    if (found == formReferences_.end()) return;
    // The callback is moved out and its entry erased before the call, so it runs once and may
    // touch the map itself.
    const auto forget = std::move(found->second);
    formReferences_.erase(found);
    forget();
}

// A form that cannot be built is reported and ends the application.
void TApplication::BuildForm(TForm* form, std::function<void()> forget) {
    // Both entries are made before Load, because OnCreate handlers and CreateHandle, which run
    // inside it, ask for the main form. A form whose load fails is not deleted here.
    formReferences_[form] = std::move(forget);
    if (!mainForm_) mainForm_ = form;
    try {
        form->Load();
    } catch (...) {
        HandleException(form);
        Terminate();
    }
}

void TApplication::Run() {
    if (mainForm_ && mainForm_->Handle()) {
        // The starting process may ask for a show state, as a shortcut set to run minimized does.
        // wShowWindow has a meaning only when its flag is set, so both are passed on.
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        GetStartupInfoW(&startup);
        mainForm_->Show(MainFormShowCommand((startup.dwFlags & STARTF_USESHOWWINDOW) != 0,
                                            startup.wShowWindow));
    }
    // The flag is tested again before waiting, because PeekMessageW also delivers messages sent
    // from other threads. One of them may end the application and leave the queue empty, and
    // WaitMessage would then sleep on.
    while (!terminated_)
        if (!ProcessMessage() && !terminated_) WaitMessage();
    // Destroys the forms while the application object is still whole, instead of leaving them to
    // its destructor at program exit.
    DestroyComponents();
    terminated_ = false;
}

void TApplication::ProcessMessages() {
    // Empties the queue without waiting for more. A handler that calls this can be entered again
    // by a message dispatched here.
    while (ProcessMessage()) {
    }
}

// One message, if one is waiting. Messages for windows that are not ours
// are dispatched as they are.
bool TApplication::ProcessMessage() {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    // WM_QUIT belongs to no window and cannot be dispatched, so it is turned into the flag that
    // Run tests.
    if (msg.message == WM_QUIT) {
        terminated_ = true;
        return true;
    }
    Guarded(this, [&msg] {
        // Comes before TranslateMessage, so a key that is used up produces no WM_CHAR and an edit
        // box does not see the Tab or Enter.
        if (FormWindow::HandleKey(msg)) return;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    });
    return true;
}

void TApplication::HandleException(TObject*) {
    // Has to be called from inside a catch block: the exception is not passed in but thrown again
    // below, to sort it by type. Outside of one there is nothing to report.
    if (!std::current_exception()) return;
    try {
        try {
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
    MessageBox(ErrorBoxText(message), title_, MB_OK | MB_ICONERROR);
}

int TApplication::MessageBox(const String& text, const String& caption, unsigned flags) {
    // The active window becomes the owner and is disabled while the box is open. When no window of
    // this thread is active, the box has no owner.
    return MessageBoxW(GetActiveWindow(), WideOf(text), WideOf(caption), flags);
}
