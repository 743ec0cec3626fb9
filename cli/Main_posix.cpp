// sorvin-cli on POSIX: the arguments, UTF-8, as the tool's texts.
#include "Session.h"

int main(int argc, char** argv) {
    std::vector<String> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(Utf8ToString(argv[i]));
    return cli::Run(arguments, *cli::StandardStreams());
}
