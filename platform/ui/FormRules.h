// The rules a form follows that need no window: scaling its geometry to the
// screen, the state its start-up asks for, its frame, the order of its
// controls under Tab, the ids its controls' windows take, the owner of a
// modal box, and the kind of box ShowMessage opens on a given system.
#pragma once

#include <span>
#include <string_view>

struct HWND__;  // a Win32 window handle; never looked into here

// a * b / c, rounded half away from zero; 0 when c is 0.
int MulDivRound(int a, int b, int c);

// The font height for a screen of dpi dots per inch, when designHeight was
// given for designDpi.
int ScaledFontHeight(int designHeight, int designDpi, int dpi);

// A position or size given for text of designTextHeight pixels, for text
// that is textHeight pixels high; unchanged when the heights agree.
int ScaledToTextHeight(int value, int designTextHeight, int textHeight);

// Show commands (the Win32 SW_ numbers) the main form may open with.
constexpr int kShowNormal = 1;
constexpr int kShowMaximized = 3;
constexpr int kShowMinNoActive = 7;

// The state the main form opens in for the start-up information: maximised
// or minimised when asked for, normal otherwise.
int MainFormShowCommand(bool useShowWindow, int showWindow);

// What a form shows to the outside, and what a program that drives it from
// outside may rely on: its window is of the class kFormWindowClass, and the
// components its layout lists get the numbers kFirstChildId, kFirstChildId
// + 1, ... in the order the layout lists them (those without a window use
// up their number too); a control's window has its number as its id.
constexpr std::u16string_view kFormWindowClass = u"SorvinForm";
constexpr int kFirstChildId = 100;  // clear of IDOK and IDCANCEL

// The layout's BorderStyle and BorderIcons.
struct TBorderSettings {
    bool sizeable = false;  // bsSizeable; bsSingle otherwise
    bool systemMenu = true;
    bool minimizeBox = true;
    bool maximizeBox = true;
    bool helpButton = false;
};

// The parts of a form's frame, and where its taskbar button comes from.
struct TFrameStyle {
    bool systemMenu = false;
    bool minimizeBox = false;
    bool maximizeBox = false;
    bool thickFrame = false;
    bool contextHelp = false;      // the "?" button
    bool appWindow = false;        // the form has its own taskbar button
    bool ownedByMainForm = false;  // a second form stays above the main one
};

// The minimise and maximise buttons live in the window menu's bar: without
// it there are none. The "?" button shows only where neither of them does.
// With MainFormOnTaskBar the main form has the taskbar button and every
// other form is owned by it.
TFrameStyle FrameStyleOf(const TBorderSettings& border, bool mainFormOnTaskBar, bool isMainForm,
                         bool mainFormExists);

// A control as Tab sees it, in the order the form made its controls.
struct TTabStop {
    int tabOrder = -1;
    bool focusable = false;  // can take the focus, and is visible and enabled
};

// The index of the focusable control after (forward) or before current in
// tab order, wrapping round; equal tab orders keep the order of making.
// When current is not a focusable control (-1 for none): the first, or for
// backward the last. -1 when no control is focusable.
int NextInTabOrder(std::span<const TTabStop> controls, int current, bool forward);

// The owner of the application's modal boxes: its active window; when the
// application has none (the user switched to another program while a handler
// ran), the main form's window, so that the box still keeps the main form
// from taking input. nullptr when neither exists.
HWND__* ModalBoxOwner(HWND__* activeWindow, HWND__* mainFormWindow);

// ShowMessage's two boxes: the system's task dialog, and a fixed dialog of
// our own where task dialogs or the visual style are missing.
enum class TMessageBoxPath { TaskDialog, FixedDialog };

// What the choice rests on, found once on the running system.
struct TMessageBoxFacts {
    int windowsMajor = 0;               // the version Windows reports
    int commonControlsFileMajor = 0;    // of the loaded comctl32's file version record
    int commonControlsFolderMajor = 0;  // of the side-by-side folder it was loaded from
    bool themeActive = false;           // a visual style in force for this program
};

// Task dialogs need Windows 6, the common controls 6 loaded and a visual
// style in force. Some systems load the version 6 assembly with a file
// whose version record reads 5.81, so the folder's version counts too.
TMessageBoxPath ChooseMessageBoxPath(const TMessageBoxFacts& facts);

// The major version of the side-by-side common-controls assembly that a
// module's path lies in (a folder named like
// amd64_microsoft.windows.common-controls_<key>_6.0.x.y_none_<hash>), or 0
// when it lies elsewhere. Letters may be in any case.
int SideBySideMajorVersion(std::u16string_view modulePath);
