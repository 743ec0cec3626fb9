// The driver talks to the program only through window messages and input,
// the way an assistive tool would; it never reaches into the program. It
// finds the main window by its class and each control by the id it has
// from its place in the layout that the program carries (kFirstChildId).
#include "SorvinDriver.h"

#include <vector>

#include "BuiltProgram.h"
#include "FormRules.h"
#include "Layout.h"

namespace {

constexpr int kStartTimeoutMs = 15000;
constexpr std::u16string_view kMainFormClass = u"TForm1";  // names the main window's layout

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// The layout of the main window, read from the resources of the program at
// exe without running it; the resource compiler keeps names upper-cased.
TLayoutObject MainWindowLayout(const std::wstring& exe) {
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) Fail(L"cannot read the resources of " + exe);
    std::wstring name = Wide(kMainFormClass);
    for (wchar_t& c : name)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 0x20);
    HRSRC found = FindResourceW(module, name.c_str(), MAKEINTRESOURCEW(10));  // RT_RCDATA
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    const std::string text =
        data ? std::string(static_cast<const char*>(data), SizeofResource(module, found)) : "";
    FreeLibrary(module);
    if (!data) Fail(L"the program carries no layout of its main window");
    return ParseLayout(text);
}

// The id of the window of the layout's component of that name.
int ControlId(const TLayoutObject& layout, std::u16string_view name) {
    for (std::size_t i = 0; i < layout.children.size(); ++i)
        if (layout.children[i].name == name) return kFirstChildId + static_cast<int>(i);
    Fail(L"the main window's layout has no " + Wide(name));
}

}  // namespace

std::wstring ProgramPath() { return BuiltProgram("main/Sorvin"); }

SorvinDriver::SorvinDriver() : SorvinDriver(Options{}) {}

SorvinDriver::SorvinDriver(Options options) {
    const std::wstring exe = options.exe.empty() ? ProgramPath() : options.exe;
    ChildProcess::Options start;
    start.showCommand = options.showCommand;
    try {
        program_ = std::make_unique<ChildProcess>(exe, std::vector<std::string>{}, start);
    } catch (const std::runtime_error&) {
        Fail(L"the program does not start");
    }
    const std::wstring formClass = Wide(kFormWindowClass);
    const bool shown = WaitFor(
        [&] {
            window_ = FindTopLevelWindow(program_->Id(), formClass.c_str());
            return window_ != nullptr;
        },
        kStartTimeoutMs);
    if (!shown) {
        program_->Kill();
        Fail(L"the window does not appear");
    }
    FindControls(exe);
    Sync();
}

// What still runs after the close and its wait is ended by the child
// process as it goes.
SorvinDriver::~SorvinDriver() {
    if (Running()) {
        for (HWND box; (box = WaitForBox(0)) != nullptr;) DismissBox(box);
        PostMessageW(window_, WM_CLOSE, 0, 0);
        program_->EndsWithin(5000);
    }
}

void SorvinDriver::FindControls(const std::wstring& exe) {
    const struct {
        std::u16string_view name;
        HWND* control;
    } controls[] = {
        {u"Label1", &label_},    {u"EIPAdress", &address_}, {u"Button1", &connect_},
        {u"Button2", &measure_}, {u"Button3", &zeroing_},   {u"EValues", &values_},
    };
    const TLayoutObject layout = MainWindowLayout(exe);
    for (const auto& c : controls) {
        *c.control = GetDlgItem(window_, ControlId(layout, c.name));
        if (!*c.control) Fail(L"the window has no control " + Wide(c.name));
    }
}

// A message sent to the window returns once the program's thread is back in
// a message loop: its own, or that of a modal box that a handler opened.
// Sent messages are handled in the order they were sent, so it comes after
// every click and text sent before it.
bool SorvinDriver::Sync() const {
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &ignored) != 0;
}

// The click is sent, not posted: the callback says when the handler has
// returned. A handler that opens a modal box returns only once the box is
// gone, so the click also counts as handled as soon as a box is open.
void SorvinDriver::Click(HWND button) {
    const int before = clicksHandled_;
    SendMessageCallbackW(
        button, BM_CLICK, 0, 0,
        [](HWND, UINT, ULONG_PTR self, LRESULT) {
            ++reinterpret_cast<SorvinDriver*>(self)->clicksHandled_;
        },
        reinterpret_cast<ULONG_PTR>(this));
    WaitFor(
        [&] {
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

void SorvinDriver::Connect(const std::wstring& address) {
    SetAddress(address);
    Click(connect_);
}

HWND SorvinDriver::WaitForBox(int timeoutMs) const {
    HWND box = nullptr;
    WaitFor(
        [&] {
            box = FindTopLevelWindow(program_->Id(), kDialogClass, window_);
            return box != nullptr;
        },
        timeoutMs);
    return box;
}

void SorvinDriver::DismissBox(HWND box) {
    for (HWND child : ChildWindows(box)) {
        if (ClassOf(child) == L"Button" && IsWindowVisible(child)) {
            PostMessageW(child, BM_CLICK, 0, 0);
            break;
        }
    }
    WaitFor([&] { return !IsWindow(box); }, 5000);
    Sync();
}

HWND SorvinDriver::Focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(window_, nullptr), &info);
    return info.hwndFocus;
}

// Real keyboard input, to the window in the foreground.
void SorvinDriver::PressKey(WORD key, bool shift) {
    SetForegroundWindow(window_);
    std::vector<INPUT> inputs;
    if (shift) inputs.push_back(KeyInput(VK_SHIFT, false));
    inputs.push_back(KeyInput(key, false));
    inputs.push_back(KeyInput(key, true));
    if (shift) inputs.push_back(KeyInput(VK_SHIFT, true));
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    Sleep(50);
    Sync();
}

DWORD SorvinDriver::Close() {
    PostMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
    if (!program_->EndsWithin(10000)) Fail(L"the program does not end");
    return static_cast<DWORD>(program_->ExitStatus());
}

bool SorvinDriver::Running() const { return !program_->Exited(); }
