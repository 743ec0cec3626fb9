// Looking at windows from outside their window procedure, as a test or a
// tool does: their class, text and place, the top-level windows of a
// process, what a message box shows, and bounded waiting. Shared by the
// driver of the real program and by the UI layer's in-process tests; every
// call works on windows of this process and of others alike.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

std::wstring WindowText(HWND window);  // through WM_GETTEXT, waiting at most 5 s
std::wstring ClassOf(HWND window);
RECT ClientRectIn(HWND control, HWND parent);  // the control's rectangle in parent's client area
HICON IconOf(HWND staticControl);              // the icon a static shows, or nullptr
std::vector<HWND> ChildWindows(HWND parent);   // every descendant, in Z order

// Pixels as 0x00RRGGBB, rows top down: what dc shows in rect (in dc's
// coordinates), or text drawn in font on white from x = 0 (one line, with
// DT_NOCLIP) into a width x height picture.
std::vector<DWORD> CopyPixels(HDC dc, RECT rect);
std::vector<DWORD> DrawnText(HFONT font, const wchar_t* text, int width, int height);
// The rightmost column of a picture width pixels wide that has a pixel other
// than background; -1 when none has.
int LastInkColumn(const std::vector<DWORD>& pixels, int width, DWORD background);

// A visible top-level window of the process, of the class className (any
// class for nullptr), other than exclude; nullptr when there is none.
HWND FindTopLevelWindow(DWORD processId, const wchar_t* className, HWND exclude = nullptr);

// What a message box shows: the system's message box, a task dialog, or the
// program's own fixed dialog (all of the dialog class #32770). Buttons are
// found by their class through the whole tree of the box's windows, not
// among its direct children only: on Windows a task dialog nests its
// buttons (under a DirectUIHWND and a CtrlNotifySink). The texts are read
// from Static windows, which holds for the message box, the fixed dialog and
// Wine's task dialog, made of ordinary controls; on Windows a task dialog
// draws its text in its DirectUIHWND, which has no window text, so there
// texts stays empty for it.
struct BoxContent {
    HWND box = nullptr;
    HWND owner = nullptr;
    bool ownerEnabled = true;
    std::wstring title;
    std::vector<std::wstring> texts;    // visible static texts that are not empty, in child order
    std::wstring text;                  // the same, one a line
    std::vector<std::wstring> buttons;  // visible buttons
    bool hasIcon = false;               // a visible static showing an icon
    HWND ok = nullptr;                  // the first Button in the tree with the id IDOK
    RECT rect{};      // the box on the screen
    RECT client{};    // its client area
    RECT textRect{};  // the first text, in the client area
    RECT okRect{};    // "OK", in the client area
};
BoxContent ReadBox(HWND box);
constexpr wchar_t kDialogClass[] = L"#32770";

// Polls done() every 10 ms until it holds or timeoutMs has passed; the
// last answer of done().
bool WaitFor(const std::function<bool()>& done, int timeoutMs);

INPUT KeyInput(WORD key, bool up);  // one key going down or up, for SendInput

// Fails a tool or a test with what went wrong.
[[noreturn]] void Fail(const std::wstring& what);
