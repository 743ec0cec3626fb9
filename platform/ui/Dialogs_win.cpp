// ShowMessage over Win32. The box opens centred in the work area of the
// monitor that shows the main form. Where the system has task dialogs
// (Windows 6 or later, common controls 6 loaded, the visual style in force:
// ChooseMessageBoxPath) it is one; otherwise a dialog of our own built from
// an in-memory template. The system is asked once, at the first box.
#include "Dialogs.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <vector>

#include "MessageBoxPaths_win.h"
#include "Forms.h"
#include "WinHelpers_win.h"

namespace {

using TaskDialogIndirectProc = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
using ThemeQueryProc = BOOL(WINAPI*)();

constexpr int kDialogMargin = 12;  // pixels around the text and the button
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kTextId = 100;

// The common controls that this program uses: the module that holds its
// InitCommonControlsEx (the side-by-side version 6 that the manifest asks
// for). A process may have more than one comctl32.dll loaded, and
// GetModuleHandleW(L"comctl32.dll") may name another of them.
HMODULE CommonControlsModule() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&InitCommonControlsEx)), &module))
        return nullptr;
    return module;
}

TaskDialogIndirectProc TaskDialogEntry() {
    HMODULE comctl = CommonControlsModule();
    return comctl ? reinterpret_cast<TaskDialogIndirectProc>(
                        reinterpret_cast<void*>(GetProcAddress(comctl, "TaskDialogIndirect")))
                  : nullptr;
}

int WindowsMajorVersion() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return GetVersionExW(&info) ? static_cast<int>(info.dwMajorVersion) : 0;
#pragma GCC diagnostic pop
}

String ModulePath(HMODULE module) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return String(reinterpret_cast<const char16_t*>(path), length);
}

// The major version in the file version record of the file at path.
int FileMajorVersion(const String& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(WideOf(path), &ignored);
    if (!size) return 0;
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(WideOf(path), 0, size, data.data())) return 0;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed)
        return 0;
    return static_cast<int>(HIWORD(fixed->dwFileVersionMS));
}

// The common controls this process has loaded: the major versions of
// their file and of the side-by-side folder they came from.
void ProbeCommonControls(TMessageBoxFacts& facts) {
    HMODULE comctl = CommonControlsModule();
    if (!comctl) return;
    const String path = ModulePath(comctl);
    facts.commonControlsFileMajor = FileMajorVersion(path);
    facts.commonControlsFolderMajor = SideBySideMajorVersion(path);
}

// The theme library is loaded for the question only and freed after it.
bool VisualStyleInForce() {
    HMODULE uxtheme = LoadSystemLibrary(L"uxtheme.dll");
    if (!uxtheme) return false;
    auto query = [uxtheme](const char* name) {
        auto proc = reinterpret_cast<ThemeQueryProc>(
            reinterpret_cast<void*>(GetProcAddress(uxtheme, name)));
        return proc && proc();
    };
    const bool inForce = query("IsThemeActive") && query("IsAppThemed");
    FreeLibrary(uxtheme);
    return inForce;
}

// The work area of the monitor that shows the main form (or, lacking one,
// the box's owner).
RECT WorkArea(HWND fallback) {
    HWND reference = fallback;
    if (TForm* main = Application->MainForm(); main && main->Handle()) reference = main->Handle();
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(reference, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

void CentreInWorkArea(HWND box) {
    const RECT work = WorkArea(GetWindow(box, GW_OWNER));
    RECT r{};
    GetWindowRect(box, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    SetWindowPos(box, nullptr, work.left + (work.right - work.left - w) / 2,
                 work.top + (work.bottom - work.top - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Esc reaches a task dialog as the command IDCANCEL. Some implementations
// honour it only when the dialog has a "Cancel" button; ours has none, so the
// command becomes the close that every implementation honours as a cancel.
LRESULT CALLBACK TaskDialogCancel(HWND box, UINT message, WPARAM wParam, LPARAM lParam,
                                  UINT_PTR, DWORD_PTR) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL && !GetDlgItem(box, IDCANCEL)) {
        PostMessageW(box, WM_CLOSE, 0, 0);
        return 0;
    }
    if (message == WM_NCDESTROY) RemoveWindowSubclass(box, TaskDialogCancel, 0);
    return DefSubclassProc(box, message, wParam, lParam);
}

HRESULT CALLBACK TaskDialogEvents(HWND box, UINT notification, WPARAM, LPARAM, LONG_PTR) {
    if (notification == TDN_CREATED) {
        CentreInWorkArea(box);
        SetWindowSubclass(box, TaskDialogCancel, 0, 0);
    }
    return S_OK;
}

HFONT MessageFont() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

struct FixedDialogState {
    const String* message;
    HFONT font;
};

// The message's size when wrapped at half the screen's width at most.
SIZE MeasureMessage(HWND dialog, HFONT font, const String& message) {
    const int limit = GetSystemMetrics(SM_CXSCREEN) / 2 - 2 * kDialogMargin;
    HDC dc = GetDC(dialog);
    HGDIOBJ old = SelectObject(dc, font);
    RECT r{0, 0, limit, 0};
    const String text = message.empty() ? String(u" ") : message;
    DrawTextW(dc, WideOf(text), static_cast<int>(text.size()), &r,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    return {std::min<LONG>(r.right - r.left, limit), r.bottom - r.top};
}

HWND AddChild(HWND dialog, const wchar_t* windowClass, const String& text, DWORD style, int id,
              RECT r, HFONT font) {
    HWND child = CreateWindowExW(0, windowClass, WideOf(text), WS_CHILD | WS_VISIBLE | style,
                                 r.left, r.top, r.right - r.left, r.bottom - r.top, dialog,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 ModuleInstance(), nullptr);
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return child;
}

// Lays the dialog out: the text at the top left, "OK" centred below it.
void BuildFixedDialog(HWND dialog, const FixedDialogState& state) {
    const SIZE text = MeasureMessage(dialog, state.font, *state.message);
    const int clientWidth = std::max<int>(text.cx, kButtonWidth) + 2 * kDialogMargin;
    const int clientHeight = text.cy + kButtonHeight + 3 * kDialogMargin;
    AddChild(dialog, L"STATIC", *state.message, SS_LEFT | SS_NOPREFIX, kTextId,
             {kDialogMargin, kDialogMargin, kDialogMargin + text.cx, kDialogMargin + text.cy},
             state.font);
    const int buttonLeft = (clientWidth - kButtonWidth) / 2;
    const int buttonTop = 2 * kDialogMargin + text.cy;
    HWND ok = AddChild(
        dialog, L"BUTTON", u"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK,
        {buttonLeft, buttonTop, buttonLeft + kButtonWidth, buttonTop + kButtonHeight}, state.font);
    RECT frame{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
    SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CentreInWorkArea(dialog);
    SetFocus(ok);
}

INT_PTR CALLBACK FixedDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        Guarded(*Application, nullptr, [&] {
            BuildFixedDialog(dialog, *reinterpret_cast<const FixedDialogState*>(lParam));
        });
        return FALSE;  // the focus is set
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// DLGTEMPLATE with no menu, the standard class, the title and no items; the
// items are made in WM_INITDIALOG, in pixels.
std::vector<WORD> FixedDialogTemplate(const String& title) {
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    auto* header = reinterpret_cast<DLGTEMPLATE*>(words.data());
    header->style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    header->cdit = 0;
    words.push_back(0);  // no menu
    words.push_back(0);  // the standard dialog class
    words.insert(words.end(), title.begin(), title.end());
    words.push_back(0);
    return words;
}

}  // namespace

TMessageBoxFacts ProbeMessageBoxFacts() {
    TMessageBoxFacts facts;
    facts.windowsMajor = WindowsMajorVersion();
    ProbeCommonControls(facts);
    facts.themeActive = VisualStyleInForce();
    return facts;
}

TMessageBoxPath SystemMessageBoxPath() {
    static const TMessageBoxPath path = ChooseMessageBoxPath(ProbeMessageBoxFacts());
    return path;
}

int ShowMessageTaskDialog(const String& message, const String& title, THandle owner) {
    TaskDialogIndirectProc show = TaskDialogEntry();
    if (!show) throw Exception(u"Task dialogs are not available");
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.hInstance = ModuleInstance();
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = WideOf(title);
    config.pszContent = WideOf(message);
    config.nDefaultButton = IDOK;
    config.pfCallback = TaskDialogEvents;
    int pressed = 0;
    if (FAILED(show(&config, &pressed, nullptr, nullptr)))
        throw Exception(u"The message box could not be shown");
    return pressed;
}

int ShowMessageFixedDialog(const String& message, const String& title, THandle owner) {
    const std::vector<WORD> layout = FixedDialogTemplate(title);
    FixedDialogState state{&message, MessageFont()};
    const INT_PTR result = DialogBoxIndirectParamW(
        ModuleInstance(), reinterpret_cast<const DLGTEMPLATE*>(layout.data()), owner,
        FixedDialogProc, reinterpret_cast<LPARAM>(&state));
    DeleteObject(state.font);
    if (result <= 0) throw Exception(u"The message box could not be shown");
    return static_cast<int>(result);
}

void ShowMessage(const String& message) {
    HWND owner = Application->BoxOwner();
    if (SystemMessageBoxPath() == TMessageBoxPath::TaskDialog)
        ShowMessageTaskDialog(message, Application->Title(), owner);
    else
        ShowMessageFixedDialog(message, Application->Title(), owner);
}
