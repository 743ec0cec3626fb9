// TForm over Win32. A form's window is a top-level window of the class
// kFormWindowClass (FormWindow_win.cpp); its controls are its child windows.
#include "Forms.h"

#include <windows.h>

#include <algorithm>

#include "FormRules.h"
#include "FormWindow_win.h"
#include "Layout.h"
#include "WinHelpers_win.h"

namespace {

// Turns a parsed layout into a form with its components, then into a window with child windows,
// and afterwards looks after closing and focus. Load applies the form's properties, makes the
// children, runs OnCreate and only then creates the windows, scaling the geometry just before. The
// list controls_ links these stages: loading fills it, and scaling, window creation, tab search
// and window lookup walk it. The control to focus is kept in activeControl_, set when the form
// loses activation or focuses a control, and used when the window gets the focus back.
// Notification removes pointers to components that go away.
bool IsEventName(const String& name) {
    // The capital after "On" keeps ordinary words apart: "OnClick" passes, "Online" does not. The
    // size test comes first so that name[2] exists.
    return name.size() > 2 && name[0] == u'O' && name[1] == u'n' && name[2] >= u'A' &&
           name[2] <= u'Z';
}

HFONT MakeFont(const TFontSettings& font, int height) {
    const DWORD charset = font.charset == TFontCharset::Ansi ? ANSI_CHARSET : DEFAULT_CHARSET;
    return CreateFontW(height, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, font.italic,
                       font.underline, font.strikeOut, charset, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       WideOf(font.name));
}

// The height in pixels of "0" in font on the screen.
int ZeroHeight(HDC screen, HFONT font) {
    HGDIOBJ old = SelectObject(screen, font);
    SIZE zero{};
    GetTextExtentPoint32W(screen, L"0", 1, &zero);
    // The device context must get its former font back before it is released, and a font still
    // selected into one cannot be deleted.
    SelectObject(screen, old);
    return zero.cy;
}

DWORD WindowStyle(const TFrameStyle& frame) {
    // WS_VISIBLE is left out, so the window stays hidden until Show; WS_CLIPCHILDREN keeps the
    // form's background from being painted over its controls.
    DWORD style = WS_CAPTION | WS_CLIPCHILDREN;
    if (frame.systemMenu) style |= WS_SYSMENU;
    if (frame.minimizeBox) style |= WS_MINIMIZEBOX;
    if (frame.maximizeBox) style |= WS_MAXIMIZEBOX;
    if (frame.thickFrame) style |= WS_THICKFRAME;
    return style;
}

DWORD WindowExStyle(const TFrameStyle& frame) {
    DWORD exStyle = 0;
    if (frame.contextHelp) exStyle |= WS_EX_CONTEXTHELP;
    if (frame.appWindow) exStyle |= WS_EX_APPWINDOW;
    return exStyle;
}

}  // namespace

TForm::TForm(TComponent* owner, std::u16string_view className)
    : TComponent(owner), className_(className) {}

TForm::~TForm() {
    // The controls go before the form's window: each destroys its own window,
    // which DestroyWindow would otherwise destroy under it, leaving it a
    // handle that the system may give to another window. A form that was
    // deleted has no components left here (TComponent's operator delete).
    DestroyComponents();
    if (handle_) {
        // With the pointer gone, the messages that DestroyWindow sends, WM_NCDESTROY among them,
        // no longer reach this half-destroyed object.
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        DestroyWindow(handle_);
    }
    // The controls were given this font, so it goes only after their windows.
    if (font_) DeleteObject(font_);
}

void TForm::SetCaption(const String& caption) {
    caption_ = caption;
    if (handle_) SetWindowTextW(handle_, WideOf(caption_));
}

void TForm::PublishHandler(std::u16string_view name, TNotifyEvent handler) {
    notifyHandlers_[String(name)] = std::move(handler);
}

void TForm::PublishHandler(std::u16string_view name, TCloseEvent handler) {
    closeHandlers_[String(name)] = std::move(handler);
}

// A component about to go may be held in three places: a published field, controls_ and
// activeControl_. Each is cleared, or later focus and scaling calls would use a dangling pointer.
// The numbers of the remaining controls do not change.
void TForm::Notification(TComponent* component, TOperation operation) {
    if (operation != TOperation::opRemove) return;
    for (auto& [name, field] : fields_) field.forget(component);
    std::erase_if(controls_, [component](const ChildControl& c) { return c.control == component; });
    if (activeControl_ == component) activeControl_ = nullptr;
}

void TForm::Load() { Load(ParseLayout(RcDataResource(className_))); }

// The order matters. A wrong class name is refused before anything is changed; OnCreate finds the
// components made and the published fields bound, but no form window yet, so a caption it sets is
// simply stored and used by CreateHandle, and a Show from it does nothing.
void TForm::Load(const TLayoutObject& layout) {
    if (layout.className != className_)
        throw Exception(u"Layout of " + className_ + u" describes " + layout.className);
    SetName(layout.name);
    for (const auto& [name, value] : layout.properties) ApplyProperty(*this, name, value);
    for (const TLayoutObject& child : layout.children) LoadChild(child);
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
    // OnClose has its own table because its handlers also take the action argument.
    if (&target == this && name == u"OnClose") {
        const auto found = closeHandlers_.find(handler);
        if (found == closeHandlers_.end()) throw Exception(u"Handler " + handler + u" not found");
        onClose_ = found->second;
        return;
    }
    const auto found = notifyHandlers_.find(handler);
    if (found == notifyHandlers_.end()) throw Exception(u"Handler " + handler + u" not found");
    auto* control = dynamic_cast<TControl*>(&target);
    // OnCreate is kept by the form. A form is no TControl, so any other event name that gets this
    // far for the form ends in the exception below.
    if (&target == this && name == u"OnCreate") onCreate_ = found->second;
    else if (!control || !control->SetEvent(name, found->second))
        throw Exception(u"Unknown event " + name);
}

void TForm::LoadChild(const TLayoutObject& object) {
    if (!object.children.empty())
        throw Exception(u"Component " + object.name + u" cannot hold components");
    TComponent* component = FindComponentClass(object.className)(this);
    component->SetName(object.name);
    // The number is taken before the class is tested: a control, a component without a window and
    // another control get 100, 101 and 102, and only the first and last enter controls_.
    const int id = nextChildId_++;
    if (auto* control = dynamic_cast<TControl*>(component)) controls_.push_back({control, id});
    for (const auto& [name, value] : object.properties) ApplyProperty(*component, name, value);
    const auto field = fields_.find(object.name);
    // A component without a published field is fine; an error is raised only when a field of that
    // name has another class.
    if (field != fields_.end() && !field->second.bind(component))
        throw Exception(u"Field " + object.name + u" does not fit class " + object.className);
}

void TForm::RunOnCreate() {
    if (onCreate_) Guarded(*Application, this, [this] { onCreate_(this); });
}

void TForm::SetProperty(const String& name, const TPropertyValue& value) {
    if (name == u"Caption") SetCaption(value.AsText(name));
    else if (!ApplyFormProperty(settings_, name, value)) TComponent::SetProperty(name, value);
}

// The font follows the screen's density; when the height of "0" in it is
// no longer the one the layout was made for, so does all geometry.
void TForm::ScaleToScreen() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    font_ = MakeFont(settings_.font,
                     ScaledFontHeight(settings_.font.height, settings_.pixelsPerInch, dpi));
    const int zero = ZeroHeight(screen, font_);
    ReleaseDC(nullptr, screen);
    // A height of 0 means that the text could not be measured; the design geometry then stays.
    if (zero == settings_.textHeight || zero <= 0) return;
    // For a design height of 13 and a measured 16, a width of 75 becomes 1200 / 13, rounded to 92.
    auto scale = [&](int v) { return ScaledToTextHeight(v, settings_.textHeight, zero); };
    for (const ChildControl& child : controls_) {
        TControl* c = child.control;
        c->SetBounds(scale(c->Left()), scale(c->Top()), scale(c->Width()), scale(c->Height()));
    }
    settings_.clientWidth = scale(settings_.clientWidth);
    settings_.clientHeight = scale(settings_.clientHeight);
}

void TForm::CreateHandle() {
    ScaleToScreen();
    const TForm* main = Application->MainForm();
    const TFrameStyle frame =
        FrameStyleOf(settings_.border, Application->MainFormOnTaskBar, main == this, main);
    const DWORD style = WindowStyle(frame), exStyle = WindowExStyle(frame);
    // The frame asks for an owner only when a main form exists, so main is not null here.
    HWND owner = frame.ownedByMainForm ? main->Handle() : nullptr;
    RECT outer{0, 0, settings_.clientWidth, settings_.clientHeight};
    // Grows the client rectangle by the frame. Left and top turn negative, which is why the size
    // is taken as a difference below.
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    // The returned handle is not needed: WM_NCCREATE stores it in handle_ through the this pointer
    // passed last. If creation fails, handle_ is empty and the next line raises the error.
    CreateWindowExW(exStyle, MAKEINTATOM(FormWindowClass()), WideOf(caption_), style,
                    CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left,
                    outer.bottom - outer.top, owner, nullptr, ModuleInstance(), this);
    if (!handle_) throw Exception(u"Cannot create the window of " + Name());
    // The frame of a theme may differ from what AdjustWindowRectEx assumes.
    RECT client{};
    GetClientRect(handle_, &client);
    // A client rectangle starts at 0, 0, so right and bottom are its size. If 400 was wanted and
    // 396 came out, dw is 4 and the window is widened by 4.
    const int dw = settings_.clientWidth - client.right;
    const int dh = settings_.clientHeight - client.bottom;
    if (dw || dh)
        SetWindowPos(handle_, nullptr, 0, 0, outer.right - outer.left + dw,
                     outer.bottom - outer.top + dh, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Comes last because each child window needs the parent's handle and the finished font.
    for (const ChildControl& child : controls_)
        child.control->CreateHandle({handle_, font_, child.id});
}

void TForm::Show(int showCommand) {
    if (!handle_) return;
    ShowWindow(handle_, showCommand);
    // Paints at once instead of waiting until the message loop has nothing else to do.
    UpdateWindow(handle_);
}

// The close is always allowed. The main form's close ends the application.
void TForm::Close() {
    TCloseAction action = TCloseAction::caHide;
    if (onClose_) onClose_(this, action);
    if (action == TCloseAction::caNone) return;
    if (Application->MainForm() == this) {
        Application->Terminate();
    } else if (action == TCloseAction::caHide) {
        ShowWindow(handle_, SW_HIDE);
    } else if (action == TCloseAction::caMinimize) {
        ShowWindow(handle_, SW_MINIMIZE);
    } else {
        // The form is not deleted here because Close may be running inside one of its own
        // handlers; the posted message deletes it after that handler has returned.
        PostMessageW(handle_, kReleaseMessage, 0, 0);
    }
}

void TForm::Activated() {
    if (!activated_) {
        // Set before the focus moves, since SetFocus sends messages that may lead back into the
        // form.
        activated_ = true;
        FocusControl(activeControl_ ? activeControl_ : FindNextControl(nullptr, true));
    } else if (activeControl_ && activeControl_->Handle()) {
        // Uses SetFocus and not FocusControl, so an edit box keeps its selection when the user
        // comes back from another window.
        SetFocus(activeControl_->Handle());
    } else {
        SetFocus(handle_);
    }
}

void TForm::Deactivated(THandle focus) {
    // When the focus was on the form window itself or nowhere, no control is found and the
    // remembered one stays.
    if (TControl* focused = ControlOf(focus)) activeControl_ = focused;
}

void TForm::FocusReceived() {
    if (activeControl_ && activeControl_->Handle()) SetFocus(activeControl_->Handle());
}

void TForm::FocusControl(TControl* control) {
    // FindNextControl returns null when nothing can take the focus, so null must be accepted here.
    if (!control || !control->Handle()) return;
    SetFocus(control->Handle());
    activeControl_ = control;
    if (auto* edit = dynamic_cast<TEdit*>(control)) edit->SelectAll();
}

// A control takes part when it can take the focus and its window is there,
// visible and enabled.
TControl* TForm::FindNextControl(TControl* current, bool forward) const {
    // Gets one entry per control, including those that cannot take the focus, so that an index
    // from NextInTabOrder is also an index into controls_.
    std::vector<TTabStop> stops;
    int at = -1;
    for (const ChildControl& child : controls_) {
        const TControl* c = child.control;
        // The size before the push is this control's index; at stays -1 for a null or unknown
        // current.
        if (c == current) at = static_cast<int>(stops.size());
        // IsWindowVisible also looks at the parent, so no control qualifies while the form is
        // hidden.
        const bool focusable = c->CanFocus() && c->Handle() && IsWindowVisible(c->Handle()) &&
                               IsWindowEnabled(c->Handle());
        stops.push_back({c->TabOrder(), focusable});
    }
    const int next = NextInTabOrder(stops, at, forward);
    return next < 0 ? nullptr : controls_[static_cast<std::size_t>(next)].control;
}

TControl* TForm::ControlOf(THandle window) const {
    if (!window) return nullptr;
    for (const ChildControl& child : controls_) {
        const THandle h = child.control->Handle();
        // A control may contain windows of its own, and a message or the focus can belong to one
        // of those, so descendants count as the control.
        if (h && (h == window || IsChild(h, window))) return child.control;
    }
    return nullptr;
}
