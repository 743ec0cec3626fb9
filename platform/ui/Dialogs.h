// The plain message box: modal, owned by the active window, headed by the
// application title, with the message, no icon and one "OK" button.
#pragma once

#include "SysUtils.h"

void ShowMessage(const String& message);
