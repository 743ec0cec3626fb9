// The plain message box: modal, headed by the application title, one "OK".
#pragma once

#include "SysUtils.h"

void ShowMessage(const String& message);
