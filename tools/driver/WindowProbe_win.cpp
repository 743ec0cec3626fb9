// The probing helpers over Win32.
#include "WindowProbe.h"

#include <stdexcept>

namespace {

// Applies to each message separately, for texts and icons alike, so reading a box with several
// unresponsive controls can take a multiple of it.
constexpr UINT kTextTimeoutMs = 5000;
// Counts the terminator too, so a longer text is cut to 1023 characters.
constexpr int kTextBuffer = 1024;

// Filter and result of one enumeration, passed through the single LPARAM of EnumWindows. className
// may be nullptr for any class; found stays nullptr when nothing matches.
struct TopLevelSearch {
    DWORD process;
    const wchar_t* className;
    HWND exclude;
    HWND found = nullptr;
};

BOOL CALLBACK MatchTopLevel(HWND window, LPARAM param) {
    auto& search = *reinterpret_cast<TopLevelSearch*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // The cheap tests come first; the class name is fetched just for visible windows of the right
    // process.
    if (process != search.process || window == search.exclude || !IsWindowVisible(window))
        return TRUE;
    if (search.className && ClassOf(window) != search.className) return TRUE;
    search.found = window;
    return FALSE;
}

// Adds one window of the box's tree to content. content.box must already be set, because the
// text's place is worked out relative to it. Windows of other classes leave content unchanged.
void ReadChild(HWND child, BoxContent& content) {
    if (!IsWindowVisible(child)) return;
    const std::wstring cls = ClassOf(child);
    if (cls == L"Button") {
        content.buttons.push_back(WindowText(child));
        if (!content.ok && GetDlgCtrlID(child) == IDOK) content.ok = child;
    } else if (cls == L"Static") {
        // Comes before the return for empty text, since a static that shows an icon usually has
        // none and would otherwise be missed.
        if (IconOf(child)) content.hasIcon = true;
        const std::wstring text = WindowText(child);
        if (text.empty()) return;
        // texts is still empty only at the first text, so this line and the next must run before
        // the push_back. "A" then "B" give the text "A\nB" and the rectangle of "A".
        if (content.texts.empty()) content.textRect = ClientRectIn(child, content.box);
        content.text += (content.texts.empty() ? L"" : L"\n") + text;
        content.texts.push_back(text);
    }
}

}  // namespace

std::wstring WindowText(HWND window) {
    wchar_t buffer[kTextBuffer] = {};
    DWORD_PTR length = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, kTextBuffer, reinterpret_cast<LPARAM>(buffer),
                        SMTO_BLOCK, kTextTimeoutMs, &length);
    // length is the count that WM_GETTEXT reports; it stays 0 when the window does not answer,
    // which gives an empty string.
    return std::wstring(buffer, length);
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

RECT ClientRectIn(HWND control, HWND parent) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

HICON IconOf(HWND staticControl) {
    DWORD_PTR icon = 0;
    // A static without an icon answers 0, and icon also stays 0 after a timeout; both come out as
    // nullptr.
    SendMessageTimeoutW(staticControl, STM_GETICON, 0, 0, SMTO_BLOCK, kTextTimeoutMs, &icon);
    return reinterpret_cast<HICON>(icon);
}

std::vector<HWND> ChildWindows(HWND parent) {
    std::vector<HWND> children;
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM param) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    return children;
}

namespace {

// A 32-bit top-down picture of width x height selected into a DC of its own;
// Pixels() reads it back.
class Picture {
public:
    // Pixels are 32 bits wide, so rows need no padding and the picture is exactly width times
    // height DWORDs in one run.
    Picture(int width, int height) : size_(static_cast<std::size_t>(width) * height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        // A negative height makes the rows run top down, so index y * width + x is the pixel at
        // (x, y).
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        if (!dc_ || !bitmap_ || !bits_) Fail(L"cannot make a picture in memory");
        // The DC's former bitmap is kept because a bitmap must not be deleted while it is
        // selected; the destructor puts the old one back first.
        old_ = SelectObject(dc_, bitmap_);
    }
    ~Picture() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC Dc() const { return dc_; }
    std::vector<DWORD> Pixels() const {
        // GDI may hold drawing calls back in a batch. Without the flush the memory read below
        // could lack the latest ones.
        GdiFlush();
        const auto* first = static_cast<const DWORD*>(bits_);
        std::vector<DWORD> pixels(first, first + size_);
        // The top byte of such a pixel carries no colour and its value is not fixed, so it is
        // cleared to make pictures comparable.
        for (DWORD& p : pixels) p &= 0xFFFFFF;
        return pixels;
    }

private:
    std::size_t size_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    void* bits_ = nullptr;
};

}  // namespace

std::vector<DWORD> CopyPixels(HDC dc, RECT rect) {
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    Picture picture(width, height);
    // The copy starts at (0, 0), so the first pixel returned is the upper left corner of rect.
    BitBlt(picture.Dc(), 0, 0, width, height, dc, rect.left, rect.top, SRCCOPY);
    return picture.Pixels();
}

std::vector<DWORD> DrawnText(HFONT font, const wchar_t* text, int width, int height) {
    Picture picture(width, height);
    // The picture has to be made white first, as the transparent text mode below paints only the
    // letters and leaves the ground alone.
    PatBlt(picture.Dc(), 0, 0, width, height, WHITENESS);
    HGDIOBJ old = SelectObject(picture.Dc(), font);
    SetBkMode(picture.Dc(), TRANSPARENT);
    SetTextColor(picture.Dc(), RGB(0, 0, 0));
    RECT r{0, 0, width, height};
    DrawTextW(picture.Dc(), text, -1, &r, DT_SINGLELINE | DT_NOCLIP);
    // The font belongs to the caller, so it is taken out of the DC before the picture goes.
    SelectObject(picture.Dc(), old);
    return picture.Pixels();
}

int LastInkColumn(const std::vector<DWORD>& pixels, int width, DWORD background) {
    // A width of 0 or less gives height 0 and skips the loops, so the result is -1 with no
    // division by zero.
    const std::size_t height = width > 0 ? pixels.size() / static_cast<std::size_t>(width) : 0;
    // Columns are searched from the right, so the first hit is the answer. With width 4 and ink
    // only at index 6, that is y = 1 and x = 2, the result is 2.
    for (int x = width - 1; x >= 0; --x)
        for (std::size_t y = 0; y < height; ++y)
            if (pixels[y * width + x] != (background & 0xFFFFFF)) return x;
    return -1;
}

HWND FindTopLevelWindow(DWORD processId, const wchar_t* className, HWND exclude) {
    TopLevelSearch search{processId, className, exclude};
    EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BoxContent ReadBox(HWND box) {
    BoxContent content;
    content.box = box;
    content.owner = GetWindow(box, GW_OWNER);
    // Without an owner this becomes false, although the field starts as true.
    content.ownerEnabled = content.owner && IsWindowEnabled(content.owner);
    content.title = WindowText(box);
    GetWindowRect(box, &content.rect);
    GetClientRect(box, &content.client);
    // Runs after content.box is set, which ReadChild relies on.
    for (HWND child : ChildWindows(box)) ReadChild(child, content);
    // Without an OK button okRect keeps its zeros.
    if (content.ok) content.okRect = ClientRectIn(content.ok, box);
    return content;
}

// done() is asked before the clock is looked at, so a timeout of 0 still checks once. The time
// done() itself takes is not cut short and can push the wait past the limit.
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    while (!done()) {
        if (GetTickCount64() >= end) return false;
        Sleep(10);
    }
    return true;
}

INPUT KeyInput(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

void Fail(const std::wstring& what) {
    std::string text;
    // The first call only measures: it returns the UTF-8 size in bytes, which can exceed the
    // number of wide characters, as "é" takes 2 bytes. The length is passed explicitly, so no
    // terminator is counted. An empty message gives 0 and an empty text.
    const int size = WideCharToMultiByte(CP_UTF8, 0, what.c_str(), static_cast<int>(what.size()),
                                         nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, what.c_str(), static_cast<int>(what.size()), text.data(), size,
                        nullptr, nullptr);
    throw std::runtime_error(text);
}
