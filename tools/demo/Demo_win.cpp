// sorvin_demo: a short session with the real program, for the headless run.
// It starts Sorvin.exe, clicks into the address box, selects all of it and
// types 127.0.0.1 key by key, then presses "Connect", "Measure" and
// "Zeroing", and saves a picture of the window after each step as
// NN-step.bmp in the folder given as its argument (default: the current one).
// A device must be listening on 127.0.0.1:55000. The only address it ever
// types is 127.0.0.1, and it presses "Connect" only once the box holds exactly
// that. Every wait is bounded; it ends with 0 when each step showed what it
// should, 1 otherwise.
//
//   sorvin_demo.exe [FOLDER]
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "Capture.h"
#include "SorvinDriver.h"

namespace {

constexpr wchar_t kAddress[] = L"127.0.0.1";
constexpr wchar_t kZeroingFailed[] = L"Error : Send-commend -> result <> 0";
constexpr int kKeyPauseMs = 40;
constexpr int kSettleMs = 400;  // lets the window finish painting before a picture

void Say(const std::wstring& text) {
    std::fwprintf(stdout, L"sorvin_demo: %ls\n", text.c_str());
    std::fflush(stdout);
}

INPUT Mouse(DWORD flags, LONG x = 0, LONG y = 0) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = x;
    input.mi.dy = y;
    input.mi.dwFlags = flags;
    return input;
}

void Send(std::vector<INPUT> inputs) {
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    Sleep(kKeyPauseMs);
}

// One key, with Shift or Ctrl held around it when asked.
void Press(WORD key, WORD modifier = 0) {
    std::vector<INPUT> inputs;
    if (modifier) inputs.push_back(KeyInput(modifier, false));
    inputs.push_back(KeyInput(key, false));
    inputs.push_back(KeyInput(key, true));
    if (modifier) inputs.push_back(KeyInput(modifier, true));
    Send(inputs);
}

// A character typed as the keyboard would: its key, with Shift if the layout
// needs it.
void Type(wchar_t ch) {
    const SHORT scan = VkKeyScanW(ch);
    if (scan == -1) Fail(std::wstring(L"no key types '") + ch + L"'");
    Press(LOBYTE(scan), (HIBYTE(scan) & 1) ? VK_SHIFT : 0);
}

// A left click in the middle of the control, through the real mouse input.
void ClickWithMouse(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    const LONG x = ((rect.left + rect.right) / 2) * 65535 / (width - 1);
    const LONG y = ((rect.top + rect.bottom) / 2) * 65535 / (height - 1);
    Send({Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, x, y),
          Mouse(MOUSEEVENTF_LEFTDOWN), Mouse(MOUSEEVENTF_LEFTUP)});
}

bool AllSelected(HWND edit) {
    DWORD_PTR selection = 0;
    SendMessageTimeoutW(edit, EM_GETSEL, 0, 0, SMTO_BLOCK, 5000, &selection);
    return LOWORD(selection) == 0 && HIWORD(selection) == WindowText(edit).size();
}

class Demo {
public:
    explicit Demo(std::wstring folder) : folder_(std::move(folder)) {}

    void Run() {
        Picture(L"01-start", L"the window as it opens");
        TypeAddress();
        Picture(L"02-address", L"127.0.0.1 typed into the address box");
        PressConnect();
        Picture(L"03-connected", L"\"Connect\" pressed: connected, no error box");
        PressMeasure();
        Picture(L"04-measured", L"\"Measure\" pressed: the value box shows " +
                                    WindowText(app_.Values()));
        PressZeroing();
        Picture(L"05-zeroed", L"\"Zeroing\" pressed: the device answered 0, no box");
        const DWORD code = app_.Close();
        Say(L"closed the window; Sorvin.exe ended with " + std::to_wstring(code));
        if (code != 0) Fail(L"Sorvin.exe did not end with 0");
    }

private:
    void Picture(const std::wstring& step, const std::wstring& what) {
        app_.Sync();
        Sleep(kSettleMs);
        SaveWindowPicture(app_.Window(), folder_ + L"\\" + step + L".bmp");
        Say(step + L": " + what);
    }

    // Clicks into the address box, selects all of it with Ctrl+A (Home,
    // Shift+End where the box does not know Ctrl+A) and types the address.
    void TypeAddress() {
        SetForegroundWindow(app_.Window());
        ClickWithMouse(app_.Address());
        if (!WaitFor([&] { return app_.Focus() == app_.Address(); }, 3000)) {
            Fail(L"the address box did not take the focus");
        }
        Press('A', VK_CONTROL);
        app_.Sync();
        if (!AllSelected(app_.Address())) {
            Press(VK_HOME);
            Press(VK_END, VK_SHIFT);
            app_.Sync();
        }
        if (!AllSelected(app_.Address())) Fail(L"the address box's text could not be selected");
        for (const wchar_t* ch = kAddress; *ch; ++ch) Type(*ch);
        if (!WaitFor([&] { return WindowText(app_.Address()) == kAddress; }, 3000)) {
            Fail(L"the address box shows \"" + WindowText(app_.Address()) + L"\", not " +
                 kAddress + L": not connecting");
        }
    }

    void PressConnect() {
        if (WindowText(app_.Address()) != kAddress) Fail(L"the address changed: not connecting");
        app_.Click(app_.ConnectButton());
        FailOnBox(L"\"Connect\"");
    }

    void PressMeasure() {
        app_.Click(app_.MeasureButton());
        if (!WaitFor([&] { return !WindowText(app_.Values()).empty(); }, 2000)) {
            Fail(L"\"Measure\" showed no value");
        }
        FailOnBox(L"\"Measure\"");
    }

    void PressZeroing() {
        app_.Click(app_.ZeroingButton());
        FailOnBox(L"\"Zeroing\"");
    }

    void FailOnBox(const std::wstring& button) {
        const HWND box = app_.WaitForBox(500);
        if (!box) return;
        const std::wstring text = ReadBox(box).text;
        app_.DismissBox(box);
        if (text == kZeroingFailed) Fail(button + L": the device did not answer 0");
        Fail(button + L" opened a box: " + text);
    }

    std::wstring folder_;
    SorvinDriver app_;
};

// The folder given, or the current one, as a full path.
std::wstring OutputFolder() {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring folder = (args && count > 1) ? args[1] : L".";
    LocalFree(args);
    wchar_t full[MAX_PATH] = {};
    if (!GetFullPathNameW(folder.c_str(), MAX_PATH, full, nullptr)) Fail(L"bad folder " + folder);
    if (!CreateDirectoryW(full, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        Fail(std::wstring(L"cannot make the folder ") + full);
    }
    return full;
}

}  // namespace

int main() {
    try {
        Demo(OutputFolder()).Run();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sorvin_demo: %s\n", error.what());
        return 1;
    }
}
