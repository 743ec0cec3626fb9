// The UI layer's Win32 helpers.
#include "WinHelpers_win.h"

#include <algorithm>
#include <string>

#include "AppText.h"

namespace {

constexpr int kModulePathBuffer = 256;  // the title is made from at most 255 characters

// Only a to z change, by 0x20 (u'a' 0x61 becomes u'A' 0x41); other letters, such as ä, stay as
// they are.
String UpperCase(String s) {
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
    return s;
}

// Loaded without LR_SHARED, so the caller owns the handle and must destroy it; a failed load gives
// null.
HICON LoadIconOfSize(int width, int height) {
    return static_cast<HICON>(LoadImageW(ModuleInstance(), L"MAINICON", IMAGE_ICON, width, height,
                                         LR_DEFAULTCOLOR));
}

}  // namespace

String TextOfWindow(HWND window) {
    const int length = GetWindowTextLengthW(window);
    String text(static_cast<std::size_t>(length) + 1, u'\0');
    // The size passed in counts the terminator, the result does not, so the resize below also
    // drops the spare unit.
    const int got = GetWindowTextW(window, reinterpret_cast<wchar_t*>(text.data()), length + 1);
    text.resize(static_cast<std::size_t>(got < 0 ? 0 : got));
    return text;
}

HINSTANCE ModuleInstance() { return GetModuleHandleW(nullptr); }

std::string_view RcDataResource(const String& name) {
    const String upper = UpperCase(name);
    HRSRC found = FindResourceW(ModuleInstance(), WideOf(upper), MAKEINTRESOURCEW(10));
    HGLOBAL loaded = found ? LoadResource(ModuleInstance(), found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) throw Exception(u"Resource " + upper + u" not found");
    // The view points into the loaded module: nothing is freed, and its end is known only by the
    // size.
    return {static_cast<const char*>(data), SizeofResource(ModuleInstance(), found)};
}

String ModuleTitle() {
    wchar_t path[kModulePathBuffer] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, kModulePathBuffer);
    // A path cut short returns the buffer size, 256, whose last place is the terminator, so 255
    // characters are kept; a failure returns 0 and gives an empty text.
    const std::u16string_view text(reinterpret_cast<const char16_t*>(path),
                                   std::min<DWORD>(length, kModulePathBuffer - 1));
    return TitleFromModulePath(text, [](char16_t c) {
        // CharLowerW takes a single character in place of a pointer when the upper bits are zero,
        // and returns it the same way.
        return static_cast<char16_t>(reinterpret_cast<UINT_PTR>(
            CharLowerW(reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(c)))));
    });
}

HMODULE LoadSystemLibrary(const wchar_t* name, TLoadLibraryEx load) {
    if (HMODULE module = load(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return module;
    // Any other error is a failure of the load itself, which the full path is not tried for.
    if (GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // When the buffer is too small the result is the size needed, not a length.
    if (length == 0 || length >= MAX_PATH) return nullptr;
    const std::wstring path = std::wstring(folder, length) + L"\\" + name;
    // The library's own imports are then looked for in its folder first.
    return load(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

TAppIcons LoadApplicationIcons() {
    return {LoadIconOfSize(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)),
            LoadIconOfSize(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON))};
}

void DestroyApplicationIcons(TAppIcons& icons) {
    if (icons.largeIcon) DestroyIcon(icons.largeIcon);
    if (icons.smallIcon) DestroyIcon(icons.smallIcon);
    // Cleared handles make a second call do nothing.
    icons = {};
}
