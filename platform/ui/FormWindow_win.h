// The window class of every form and its window procedure, which turns the
// form window's messages into calls of the form's own methods; and the
// dialog keys, which the application's message loop hands to it.
#pragma once

#include <windows.h>

class TForm;

// A form with caFree deletes itself when this message comes.
constexpr UINT kReleaseMessage = WM_APP + 1;

// Registers the class once, with the application icon; the application
// object does it before any form is made, and unregisters it at its end.
ATOM RegisterFormWindowClass(HICON largeIcon, HICON smallIcon);
void UnregisterFormWindowClass();
ATOM FormWindowClass();  // 0 while no class is registered

// The form whose window this is, or nullptr.
TForm* FormOf(HWND window);

// Tab, Shift+Tab, Enter and Esc for the controls of a form; true: the key
// is used up.
bool HandleDialogKey(const MSG& msg);
