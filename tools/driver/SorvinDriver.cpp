// The driver talks to the program only through window messages and input,
// the way an assistive tool would; it never reaches into the program.
#include "SorvinDriver.h"

#include <stdexcept>
#include <vector>

namespace {

// Time allowed for the main window to come up with its caption. The constructor polls for it, so a
// quick start does not wait the full time.
constexpr int kStartTimeoutMs = 15000;
constexpr wchar_t kCaption[] = L"Sorvin - Example (Brenmoor)";

[[noreturn]] void Fail(const char* what) { throw std::runtime_error(what); }

// Carries both the filter and the answer, because EnumWindows hands its callback a single LPARAM.
// found keeps its last value between enumerations, so a search that is repeated after a match has
// to clear it first.
struct TopLevelSearch {
    DWORD process;
    const wchar_t* className;  // nullptr: any
    HWND exclude;
    HWND found = nullptr;
};

BOOL CALLBACK MatchTopLevel(HWND window, LPARAM param) {
    auto& search = *reinterpret_cast<TopLevelSearch*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // Returning TRUE moves the enumeration on to the next window. Hidden windows do not count, and
    // exclude lets a search for a box pass over the main window.
    if (process != search.process || window == search.exclude || !IsWindowVisible(window)) {
        return TRUE;
    }
    if (search.className && ClassOf(window) != search.className) return TRUE;
    search.found = window;
    // FALSE stops EnumWindows, so the first match is the one that stays in found.
    return FALSE;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    // EnumChildWindows goes down the whole tree, so controls nested inside other controls are
    // listed too. The lambda captures nothing, which lets it serve as a plain callback; the vector
    // travels through the LPARAM.
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM param) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    return children;
}

}  // namespace

INPUT KeyInput(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

std::wstring WindowText(HWND window) {
    wchar_t buffer[1024] = {};
    DWORD_PTR length = 0;
    // WM_GETTEXT is sent because GetWindowText does not fetch the text of a control in another
    // process. The reply is the number of characters copied without the terminator, so at most
    // 1023 here. With no reply length stays 0 and the result is an empty string.
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_BLOCK,
                        5000, &length);
    return std::wstring(buffer, length);
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

RECT ClientRectIn(HWND control, HWND parent) {
    RECT rect{};
    GetWindowRect(control, &rect);
    // A RECT is passed as its two corner points, hence the count of 2. With the parent's client
    // area starting at (100, 200) on the screen, a control at (110, 230) comes out at (10, 30).
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The program of this build: main\Sorvin.exe in the nearest folder above
// this program that has it.
std::wstring ProgramPath() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder = self;
    // Each pass cuts the last part off the path, the first one the program's own file name. From
    // C:\w\out\tools\t.exe it tries C:\w\out\tools, C:\w\out, C:\w and C: in turn, and gives up
    // once no backslash is left.
    for (auto cut = folder.find_last_of(L'\\'); cut != std::wstring::npos;
         cut = folder.find_last_of(L'\\')) {
        folder.resize(cut);
        const std::wstring candidate = folder + L"\\main\\Sorvin.exe";
        if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) return candidate;
    }
    Fail("Sorvin.exe is not in a folder above this program");
}

BoxContent ReadBox(HWND box) {
    BoxContent content;
    content.title = WindowText(box);
    for (HWND child : Children(box)) {
        if (!IsWindowVisible(child)) continue;
        const std::wstring cls = ClassOf(child);
        if (cls == L"Button") {
            // The counter is still 0 at the first visible button only, so later buttons raise the
            // count without replacing firstButton.
            if (content.buttons++ == 0) content.firstButton = WindowText(child);
        } else if (cls == L"Static") {
            if (SendMessageW(child, STM_GETICON, 0, 0) != 0) content.hasIcon = true;
            const std::wstring text = WindowText(child);
            // The line break goes in front of the second and later texts: "A" and "B" become
            // "A\nB", with no break at either end.
            if (!text.empty()) content.text += (content.text.empty() ? L"" : L"\n") + text;
        }
    }
    return content;
}

SorvinDriver::SorvinDriver() : SorvinDriver(Options{}) {}

SorvinDriver::SorvinDriver(Options options) {
    std::wstring exe = options.exe.empty() ? ProgramPath() : options.exe;
    // The quotes keep a path with spaces together as one argument. The string is not const because
    // CreateProcessW may write into the command line it is given.
    std::wstring commandLine = L"\"" + exe + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // 0 is a real show command (SW_HIDE), so only negative values mean none. Without the flag,
    // Windows ignores wShowWindow.
    if (options.showCommand >= 0) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = static_cast<WORD>(options.showCommand);
    }
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process_)) {
        Fail("the program does not start");
    }
    TopLevelSearch search{process_.dwProcessId, nullptr, nullptr};
    const bool shown = WaitFor(
        [&] {
            // An earlier poll may have found a window of the process whose caption did not match
            // yet. Without the reset that stale handle would survive an enumeration that finds
            // nothing.
            search.found = nullptr;
            EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
            return search.found && WindowText(search.found) == kCaption;
        },
        kStartTimeoutMs);
    if (!shown) {
        // The destructor does not run for an object whose constructor throws, so the process is
        // ended here before Fail.
        TerminateProcess(process_.hProcess, 1);
        Fail("the window does not appear");
    }
    window_ = search.found;
    FindControls();
    Sync();
}

// Open boxes go first, since a handler that opened one is still waiting inside it. The main window
// is then asked to close, and the process is terminated if it has not ended after 5 s.
SorvinDriver::~SorvinDriver() {
    if (Running()) {
        for (HWND box; (box = WaitForBox(0)) != nullptr;) DismissBox(box);
        PostMessageW(window_, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process_.hProcess, 5000) != WAIT_OBJECT_0) {
            TerminateProcess(process_.hProcess, 1);
        }
    }
    // The handles are closed last because the waits and TerminateProcess above need the process
    // handle.
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

// The two edit boxes are told apart by their place: the address box is the
// upper one.
void SorvinDriver::FindControls() {
    for (HWND child : Children(window_)) {
        const std::wstring cls = ClassOf(child);
        const std::wstring text = WindowText(child);
        if (cls == L"Edit") {
            // Measured from the top of the main window's client area: an edit box at 20 becomes
            // address_, one at 100 becomes values_.
            const bool upper = ClientRectIn(child, window_).top < 60;
            (upper ? address_ : values_) = child;
        } else if (cls == L"Static") {
            label_ = child;
        } else if (cls == L"Button") {
            if (text == L"Connect") connect_ = child;
            if (text == L"Measure") measure_ = child;
            if (text == L"Zeroing") zeroing_ = child;
        }
    }
    // A member that is still null was not met in the loop. Failing here keeps later calls from
    // sending messages to a null window.
    if (!address_ || !values_ || !label_ || !connect_ || !measure_ || !zeroing_) {
        Fail("a control is missing");
    }
}

// A message sent to the window returns once the program's thread is back in
// a message loop: its own, or that of a modal box that a handler opened.
void SorvinDriver::Sync() {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &ignored);
}

// The click is sent, not posted: the callback says when the handler has
// returned. A handler that opens a modal box returns only once the box is
// gone, so the click also counts as handled as soon as a box is open.
void SorvinDriver::Click(HWND button) {
    // The count before the click is what the wait compares against, so the counter never needs
    // resetting.
    const int before = clicksHandled_;
    SendMessageCallbackW(
        button, BM_CLICK, 0, 0,
        [](HWND, UINT, ULONG_PTR self, LRESULT) {
            // The callback cannot capture anything, so the driver's address comes back as the
            // message's data value. The driver must therefore outlive a click that is still
            // pending.
            ++reinterpret_cast<SorvinDriver*>(self)->clicksHandled_;
        },
        reinterpret_cast<ULONG_PTR>(this));
    WaitFor(
        [&] {
            // Windows runs the callback only while this thread fetches messages. Without this
            // pumping clicksHandled_ would not change and the wait could end only through a box or
            // the timeout.
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            return clicksHandled_ != before || WaitForBox(0) != nullptr;
        },
        10000);
}

void SorvinDriver::SetAddress(const std::wstring& text) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(address_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                        SMTO_BLOCK, 5000, &ignored);
}

// The text is sent and answered before the click goes out, so the handler finds the new address in
// the box.
void SorvinDriver::Connect(const std::wstring& address) {
    SetAddress(address);
    Click(connect_);
}

HWND SorvinDriver::WaitForBox(int timeoutMs) const {
    // #32770 is the window class of system dialogs, message boxes included. A timeout of 0 looks
    // once and returns at once. found needs no reset between polls here, because the first match
    // ends the wait.
    TopLevelSearch search{process_.dwProcessId, L"#32770", window_};
    WaitFor(
        [&] {
            EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeoutMs);
    return search.found;
}

void SorvinDriver::DismissBox(HWND box) {
    for (HWND child : Children(box)) {
        if (ClassOf(child) == L"Button" && IsWindowVisible(child)) {
            // Posted, so this call does not get stuck if the button's handler takes long or opens
            // another box.
            PostMessageW(child, BM_CLICK, 0, 0);
            break;
        }
    }
    // The handle stops being a window once the box is destroyed. The Sync that follows lets the
    // handler that opened the box finish and return to the message loop.
    WaitFor([&] { return !IsWindow(box); }, 5000);
    Sync();
}

HWND SorvinDriver::Focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // GetFocus would see only this process's own thread, so the focus is asked for by the id of
    // the program's first thread. If the call fails, the zeroed structure gives nullptr.
    GetGUIThreadInfo(process_.dwThreadId, &info);
    return info.hwndFocus;
}

// Real keyboard input, to the window in the foreground.
void SorvinDriver::PressKey(WORD key, bool shift) {
    SetForegroundWindow(window_);
    std::vector<INPUT> inputs;
    // Shift has to enclose the key: with shift the order is Shift down, key down, key up, Shift
    // up, four events; without it there are two.
    if (shift) inputs.push_back(KeyInput(VK_SHIFT, false));
    inputs.push_back(KeyInput(key, false));
    inputs.push_back(KeyInput(key, true));
    if (shift) inputs.push_back(KeyInput(VK_SHIFT, true));
    // One call for the whole sequence keeps other keyboard input from slipping in between its
    // events.
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    // Injected input passes through the system's queue, and a sent message can overtake it. The
    // pause gives the keys time to arrive before Sync.
    Sleep(50);
    Sync();
}

DWORD SorvinDriver::Close() {
    // Posted, so the wait below stays bounded even if closing opens a box that holds the handler.
    PostMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
    if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) Fail("the program does not end");
    DWORD code = 0;
    // Read after the process has ended; before that Windows would report STILL_ACTIVE instead of
    // an exit code.
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

bool SorvinDriver::Running() const {
    // A process handle becomes signalled when the process ends, so a wait of 0 ms that times out
    // means it is still running.
    return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}
