// The two ways ShowMessage shows its box, open to tests: the system's task
// dialog, and a fixed dialog of our own where task dialogs or the visual
// style are missing; and what decides between them on this system.
#pragma once

#include "Controls.h"
#include "FormRules.h"

// The facts ChooseMessageBoxPath rests on, asked of the running system.
TMessageBoxFacts ProbeMessageBoxFacts();
// The path ShowMessage takes here: decided at the first call, kept after.
TMessageBoxPath SystemMessageBoxPath();

// Each shows the box modally and returns the id of the command that closed
// it (IDOK for "OK" and Enter, IDCANCEL for Esc and the close button).
int ShowMessageTaskDialog(const String& message, const String& title, THandle owner);
int ShowMessageFixedDialog(const String& message, const String& title, THandle owner);
