// The controls over the standard Win32 window classes STATIC, EDIT and
// BUTTON.
#include "Controls.h"

#include <algorithm>

#include "WinHelpers_win.h"

namespace {

// How the label's text is measured and drawn: one line, from the left.
constexpr UINT kLabelTextFormat = DT_SINGLELINE | DT_LEFT;

// How far right the ink of text reaches when drawn from x = 0 in font: its
// last column with ink, plus one. DrawText's DT_CALCRECT measures the
// advance, and anti-aliased edges (Tahoma's closing parenthesis among them)
// may reach a column past it with no overhang that the font's metrics
// report; a window of the advance's width cuts that column off. measured
// is the advance; its width when nothing can be drawn.
int InkWidth(HDC reference, HFONT font, const String& text, SIZE measured) {
    const int width = measured.cx + measured.cy, height = measured.cy;  // room to the right
    if (width <= 0 || height <= 0) return measured.cx;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(reference);
    HBITMAP bitmap = dc ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    int ink = measured.cx;
    if (bitmap && bits) {
        HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        HGDIOBJ oldFont = SelectObject(dc, font);
        PatBlt(dc, 0, 0, width, height, WHITENESS);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        RECT r{0, 0, width, height};
        DrawTextW(dc, WideOf(text), static_cast<int>(text.size()), &r, kLabelTextFormat | DT_NOCLIP);
        GdiFlush();
        const auto* pixels = static_cast<const DWORD*>(bits);
        ink = 0;
        for (int x = width - 1; x >= 0 && ink == 0; --x)
            for (int y = 0; y < height; ++y)
                if ((pixels[y * width + x] & 0xFFFFFF) != 0xFFFFFF) {
                    ink = x + 1;
                    break;
                }
        SelectObject(dc, oldFont);
        SelectObject(dc, oldBitmap);
    }
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
    return ink;
}

int IntegerProperty(const String& name, const TPropertyValue& value) {
    return static_cast<int>(value.AsInteger(name));
}

}  // namespace

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
    if (handle_) DestroyWindow(handle_);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    if (handle_) MoveWindow(handle_, left, top, width, height, TRUE);
}

void TControl::SetProperty(const String& name, const TPropertyValue& value) {
    if (name == u"Left") left_ = IntegerProperty(name, value);
    else if (name == u"Top") top_ = IntegerProperty(name, value);
    else if (name == u"Width") width_ = IntegerProperty(name, value);
    else if (name == u"Height") height_ = IntegerProperty(name, value);
    else if (name == u"TabOrder") tabOrder_ = IntegerProperty(name, value);
    else TComponent::SetProperty(name, value);
}

bool TControl::SetEvent(const String&, TNotifyEvent) { return false; }

void TControl::MakeWindow(const TControlSite& site, std::u16string_view windowClass,
                          const String& text, unsigned long style, unsigned long exStyle) {
    const String className(windowClass);
    handle_ = CreateWindowExW(exStyle, WideOf(className), WideOf(text),
                              WS_CHILD | WS_VISIBLE | style, left_, top_, width_, height_,
                              site.parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(site.id)),
                              ModuleInstance(), nullptr);
    if (!handle_) throw Exception(u"Cannot create the window of " + Name());
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(site.font), FALSE);
}

void TLabel::SetCaption(String caption) {
    caption_ = std::move(caption);
    if (handle_) {
        SetWindowTextW(handle_, WideOf(caption_));
        AutoSize();
    }
}

void TLabel::SetProperty(const String& name, const TPropertyValue& value) {
    if (name == u"Caption") caption_ = value.AsText(name);
    else TControl::SetProperty(name, value);
}

void TLabel::CreateHandle(const TControlSite& site) {
    MakeWindow(site, u"STATIC", caption_, SS_LEFT, 0);
    AutoSize();
}

// The label takes the size of its text in its font, as far as the text's
// ink reaches; its top left stays.
void TLabel::AutoSize() {
    HDC dc = GetDC(handle_);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(handle_, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font);
    RECT r{0, 0, 0, 0};
    const String text = caption_.empty() ? String(u" ") : caption_;
    DrawTextW(dc, WideOf(text), static_cast<int>(text.size()), &r, kLabelTextFormat | DT_CALCRECT);
    SelectObject(dc, old);
    const int width = std::max<int>(r.right, InkWidth(dc, font, text, {r.right, r.bottom}));
    ReleaseDC(handle_, dc);
    SetBounds(left_, top_, width, r.bottom - r.top);
}

String TEdit::Text() const { return handle_ ? TextOfWindow(handle_) : text_; }

void TEdit::SetText(const String& text) {
    text_ = text;
    if (handle_) SetWindowTextW(handle_, WideOf(text));
}

void TEdit::SelectAll() {
    if (handle_) SendMessageW(handle_, EM_SETSEL, 0, -1);
}

void TEdit::SetProperty(const String& name, const TPropertyValue& value) {
    if (name == u"Text") text_ = value.AsText(name);
    else TControl::SetProperty(name, value);
}

void TEdit::CreateHandle(const TControlSite& site) {
    MakeWindow(site, u"EDIT", text_, WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
}

void TButton::SetCaption(String caption) {
    caption_ = std::move(caption);
    if (handle_) SetWindowTextW(handle_, WideOf(caption_));
}

void TButton::Click() {
    if (OnClick) OnClick(this);
}

void TButton::SetProperty(const String& name, const TPropertyValue& value) {
    if (name == u"Caption") caption_ = value.AsText(name);
    else TControl::SetProperty(name, value);
}

bool TButton::SetEvent(const String& name, TNotifyEvent handler) {
    if (name != u"OnClick") return false;
    OnClick = std::move(handler);
    return true;
}

void TButton::CreateHandle(const TControlSite& site) {
    MakeWindow(site, u"BUTTON", caption_, WS_TABSTOP | BS_PUSHBUTTON, 0);
}

void RegisterStandardControls() {
    RegisterComponentClass<TLabel>();
    RegisterComponentClass<TEdit>();
    RegisterComponentClass<TButton>();
}
