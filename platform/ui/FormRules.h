// The rules a form follows when it is built and first shown: scaling its
// geometry to the screen and the state its start-up asks for.
#pragma once

// a * b / c, rounded half away from zero; 0 when c is 0.
int MulDivRound(int a, int b, int c);

// The font height for a screen of dpi dots per inch, when designHeight was
// given for designDpi.
int ScaledFontHeight(int designHeight, int designDpi, int dpi);

// A position or size given for text of designTextHeight pixels, for text
// that is textHeight pixels high; unchanged when the heights agree.
int ScaledToTextHeight(int value, int designTextHeight, int textHeight);

// Show commands (the Win32 SW_ numbers) the main form may open with.
constexpr int ShowNormal = 1;
constexpr int ShowMaximized = 3;
constexpr int ShowMinNoActive = 7;

// The state the main form opens in for the start-up information: maximised
// or minimised when asked for, normal otherwise.
int MainFormShowCommand(bool useShowWindow, int showWindow);
