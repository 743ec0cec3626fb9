// Helpers shared by the Win32 files of the UI layer; not part of its
// interface: text in and out of the system's wide strings, this program's
// module, its resources and its name, the system's libraries, and the guard
// that keeps an error from unwinding through the system's frames.
#pragma once

#include <windows.h>

#include <string_view>

#include "Classes.h"

inline const wchar_t* WideOf(const String& s) {
    return reinterpret_cast<const wchar_t*>(s.c_str());
}

String TextOfWindow(HWND window);
HINSTANCE ModuleInstance();

// The RCDATA resource of that name (a form's layout), upper-cased as the
// resource compiler stores names; raises when the program has none.
std::string_view RcDataResource(const String& name);

// The application title, made from the executable's path.
String ModuleTitle();

// Loads a library of the system (a bare file name such as L"uxtheme.dll")
// from the system folder only, never by the standard search order, which
// Microsoft documents as open to DLL preloading (the program's folder and
// the current one come before it). LOAD_LIBRARY_SEARCH_SYSTEM32 asks for
// that; where the system does not know the flag (Windows 7 without update
// KB2533623: ERROR_INVALID_PARAMETER), the library is loaded by its full
// path in GetSystemDirectoryW's folder. nullptr when it cannot be loaded.
// load is the system's LoadLibraryExW, or a stand-in for tests.
using TLoadLibraryEx = HMODULE(WINAPI*)(LPCWSTR name, HANDLE file, DWORD flags);
HMODULE LoadSystemLibrary(const wchar_t* name, TLoadLibraryEx load = LoadLibraryExW);

// The application icon "MAINICON" in the system's large and small sizes.
struct TAppIcons {
    HICON largeIcon = nullptr;
    HICON smallIcon = nullptr;
};
TAppIcons LoadApplicationIcons();
void DestroyApplicationIcons(TAppIcons& icons);

// The wait of the application's message loop when no message is left: the
// system's WaitMessage. A test may put a stand-in in its place for its own
// duration (Microsoft documents that WaitMessage returns only once a message
// is placed in the queue; a message sent from another thread is handled
// inside the wait without ending it).
extern BOOL(WINAPI* LoopWaitMessage)();

// Runs action; an error escaping it goes to sink.HandleException(sender)
// (the application's error box), so that no exception ever unwinds through
// the system's frames.
template <class Sink, class Action>
void Guarded(Sink& sink, TObject* sender, Action&& action) noexcept {
    try {
        action();
    } catch (...) {
        sink.HandleException(sender);
    }
}
