// The two ways ShowMessage shows its box, open to tests: the system's task
// dialog, and a fixed dialog of our own where task dialogs or the visual
// style are missing.
#pragma once

#include "Controls.h"

enum class TMessageBoxPath { TaskDialog, FixedDialog };

// The path ShowMessage takes on this system.
TMessageBoxPath ChooseMessageBoxPath();

// Each shows the box modally and returns the id of the command that closed
// it (IDOK for "OK" and Enter, IDCANCEL for Esc and the close button).
int ShowMessageTaskDialog(const String& message, const String& title, THandle owner);
int ShowMessageFixedDialog(const String& message, const String& title, THandle owner);
