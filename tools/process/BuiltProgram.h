// Finding a program of this build from a test program: the nearest folder
// above the running test program that holds it, so that a test finds the
// program built with it wherever the build folder lies.
#pragma once

#include <string>
#include <string_view>

#if defined(_WIN32)
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif

// relative: folders split by "/" and the program's name without ".exe",
// such as "tools/device_sim". Raises std::runtime_error when no folder above
// holds it.
NativePath BuiltProgram(std::string_view relative);
