/*
 * Looks in the loaded ntdll for an export that Windows itself lacks.
 */
#include "TestHost.h"

#include <windows.h>

namespace test_host {

bool UnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

}  // namespace test_host
