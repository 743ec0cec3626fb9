// sorvin-cli.exe, a console program: the arguments as Windows gives them (UTF-16).
// The standard streams are written with the system's calls, not the C
// run-time's (see Streams_win.cpp): LF line ends and UTF-8 as on other
// systems, UTF-16 to a console.
#include <string_view>

#include "Session.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<String> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view argument = argv[i];
        arguments.emplace_back(argument.begin(), argument.end());
    }
    return cli::Run(arguments, *cli::StandardStreams());
}
