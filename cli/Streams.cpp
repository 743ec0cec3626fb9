#include "Streams.h"

#include <utility>

namespace cli {

std::optional<std::string> TakeLine(std::string& pending, bool inputEnded) {
    const std::size_t end = pending.find('\n');
    if (end == std::string::npos) {
        if (!inputEnded || pending.empty()) return std::nullopt;
        return std::exchange(pending, std::string());
    }
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace cli
