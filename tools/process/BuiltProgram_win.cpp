// The path is a Windows path, under Wine too.
#include "BuiltProgram.h"

#include <windows.h>

#include <stdexcept>

NativePath BuiltProgram(std::string_view relative) {
    std::wstring tail;
    // Characters are widened one by one, which suits ASCII names: "tools/device_sim" ends up as
    // tools\device_sim.exe.
    for (const char c : relative) tail += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    tail += L".exe";
    wchar_t self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    // A path too long for the buffer is cut and returns the buffer's size, so MAX_PATH counts as
    // failure.
    if (length == 0 || length >= MAX_PATH)
        throw std::runtime_error("cannot find this test program's path");
    std::wstring folder = self;
    // From C:\b\t.exe the walk tries C:\b, then C:, and stops when no backslash is left.
    for (auto cut = folder.find_last_of(L'\\'); cut != std::wstring::npos;
         cut = folder.find_last_of(L'\\')) {
        folder.resize(cut);
        const std::wstring candidate = folder + L"\\" + tail;
        const DWORD attributes = GetFileAttributesW(candidate.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return candidate;
    }
    throw std::runtime_error(std::string(relative) +
                             ".exe is not in a folder above this test program");
}
