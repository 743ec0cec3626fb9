// sorvin.exe, a console program: the arguments as Windows gives them (UTF-16),
// and standard output and error in binary mode, so that the output's bytes
// are the same as on other systems (LF line ends, UTF-8).
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "Session.h"

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<String> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view argument = argv[i];
        arguments.emplace_back(argument.begin(), argument.end());
    }
    return cli::Run(arguments, stdout, stderr);
}
