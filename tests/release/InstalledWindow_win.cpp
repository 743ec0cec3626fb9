// installed_window PROGRAM TITLE: starts PROGRAM (an installed or unpacked
// Sorvin.exe), and checks that its main window opens and that the program's
// application title is TITLE: a Connect with an empty address, which dials
// nothing, shows the error box under that title. The window is closed at
// the end. Exit status 0 when all of it holds; otherwise Fail's message.
#include <windows.h>

#include <cstdio>
#include <string>

#include "SorvinDriver.h"
#include "WindowProbe.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) Fail(L"usage: installed_window PROGRAM TITLE");
    const std::wstring title = argv[2];
    SorvinDriver app({.exe = argv[1]});
    if (app.Window() == nullptr) Fail(L"no main window");
    app.Connect(L"");
    const HWND box = app.WaitForBox();
    if (box == nullptr) Fail(L"no error box after a Connect with an empty address");
    const BoxContent content = ReadBox(box);
    if (content.title != title) Fail(L"the box's title is \"" + content.title + L"\", not \"" + title + L"\"");
    app.DismissBox(box);
    const DWORD status = app.Close();
    if (status != 0) Fail(L"the program ended with " + std::to_wstring(status));
    std::fwprintf(stdout, L"window shown, application title \"%ls\"\n", title.c_str());
    return 0;
}
