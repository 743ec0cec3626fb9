// The plain message box: modal, owned by the application's active window (or
// its main form while another program is active), headed by the
// application title, with the message, no icon and one "OK" button.
#pragma once

#include "SysUtils.h"

void ShowMessage(const String& message);
