// Pictures of a window as the screen shows it, saved as 24-bit BMP files.
#pragma once

#include <string>

struct HWND__;

// Copies the window's rectangle (frame included) from the screen into the
// file at path; throws std::runtime_error when the copy or the file fails.
void SaveWindowPicture(HWND__* window, const std::wstring& path);
