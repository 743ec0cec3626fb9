// What a child process is on every platform: which stream kinds go where,
// and the bounded wait for its exit status.
#include "ChildProcess.h"

#include <stdexcept>

void ChildProcess::CheckStreams(const Options& options) {
    const auto outputOnly = [](Stream stream) {
        return stream != Stream::Shared && stream != Stream::Dropped && stream != Stream::Text;
    };
    const auto standardOutputOnly = [](Stream stream) { return stream == Stream::LivePipe; };
    if (outputOnly(options.input) || options.output == Stream::Text ||
        options.errors == Stream::Text || standardOutputOnly(options.errors))
        throw std::invalid_argument("child process: a stream where it has no meaning");
    if (options.ownConsole && (options.input != Stream::Shared ||
                               options.output != Stream::Shared ||
                               options.errors != Stream::Shared))
        throw std::invalid_argument("child process: a console of its own takes no streams");
}

int ChildProcess::ExitStatusWithin(int limitMs) {
    if (EndsWithin(limitMs)) return ExitStatus();
    Kill();
    return -1;
}
