// Helpers shared by the Win32 files of the UI layer; not part of its
// interface.
#pragma once

#include <windows.h>

// The system's macro would rename TApplication::MessageBox.
#undef MessageBox

#include "Forms.h"

inline const wchar_t* WideOf(const String& s) {
    return reinterpret_cast<const wchar_t*>(s.c_str());
}
inline String StringOf(const wchar_t* s) { return String(reinterpret_cast<const char16_t*>(s)); }

String WindowText(HWND window);

// Runs action; an error escaping it goes to the application's error box, so
// that no exception ever unwinds through the system's frames.
template <class Action>
void Guarded(TObject* sender, Action&& action) noexcept {
    try {
        action();
    } catch (...) {
        Application->HandleException(sender);
    }
}

HINSTANCE ModuleInstance();
