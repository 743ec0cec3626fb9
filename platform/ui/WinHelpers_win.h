// Helpers shared by the Win32 files of the UI layer; not part of its
// interface: text in and out of the system's wide strings, this program's
// module, its resources and its name, and the guard that keeps an error
// from unwinding through the system's frames.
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

// The application icon "MAINICON" in the system's large and small sizes.
struct TAppIcons {
    HICON largeIcon = nullptr;
    HICON smallIcon = nullptr;
};
TAppIcons LoadApplicationIcons();
void DestroyApplicationIcons(TAppIcons& icons);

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
