// The system's libraries come from the system folder only: a library of that
// name planted in the program's folder is never taken, and where the system
// does not know LOAD_LIBRARY_SEARCH_SYSTEM32 (Windows 7 without KB2533623,
// which Wine cannot be made to be) the full path is, through a stand-in for
// LoadLibraryExW that fails as that system does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WinHelpers_win.h"

namespace {

constexpr wchar_t kPlanted[] = L"sorvin_planted.dll";  // beside this program only

std::wstring SystemFolder() {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, length);
}

std::wstring FolderOf(HMODULE module) {
    wchar_t path[MAX_PATH] = {};
    std::wstring text(path, GetModuleFileNameW(module, path, MAX_PATH));
    return text.substr(0, text.find_last_of(L'\\'));
}

struct LoadCall {
    std::wstring name;
    DWORD flags;
    bool operator==(const LoadCall&) const = default;
};

// The stand-in: records each call; the first fails with firstError unless
// that is 0, every other one is the system's.
std::vector<LoadCall> calls;
DWORD firstError = 0;

HMODULE WINAPI StandIn(LPCWSTR name, HANDLE file, DWORD flags) {
    calls.push_back({name, flags});
    if (calls.size() == 1 && firstError) {
        SetLastError(firstError);
        return nullptr;
    }
    return LoadLibraryExW(name, file, flags);
}

}  // namespace

TEST(SystemLibrary, ComesFromTheSystemFolderNeverFromTheProgramsFolder) {
    HMODULE planted = LoadLibraryW(kPlanted);  // the standard search finds it
    ASSERT_NE(planted, nullptr);
    FreeLibrary(planted);
    SetLastError(0);
    EXPECT_EQ(LoadSystemLibrary(kPlanted), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    HMODULE theme = LoadSystemLibrary(L"uxtheme.dll");
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(CompareStringOrdinal(FolderOf(theme).c_str(), -1, SystemFolder().c_str(), -1, TRUE),
              CSTR_EQUAL);
    FreeLibrary(theme);
}

TEST(SystemLibrary, TakesTheFullPathOnlyWhereTheFlagIsUnknown) {
    const std::wstring fullPath = SystemFolder() + L"\\uxtheme.dll";
    const struct {
        const char* what;
        DWORD firstError;
        std::vector<LoadCall> expected;
        bool loaded;
    } cases[] = {
        {"the flag is known", 0, {{L"uxtheme.dll", LOAD_LIBRARY_SEARCH_SYSTEM32}}, true},
        {"the flag is unknown",
         ERROR_INVALID_PARAMETER,
         {{L"uxtheme.dll", LOAD_LIBRARY_SEARCH_SYSTEM32},
          {fullPath, LOAD_WITH_ALTERED_SEARCH_PATH}},
         true},
        {"the library is not there", ERROR_MOD_NOT_FOUND,
         {{L"uxtheme.dll", LOAD_LIBRARY_SEARCH_SYSTEM32}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        firstError = c.firstError;
        HMODULE module = LoadSystemLibrary(L"uxtheme.dll", StandIn);
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(module != nullptr, c.loaded);
        if (module) FreeLibrary(module);
    }
}
