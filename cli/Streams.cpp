/*
 * Cuts input chunks into lines: Add appends bytes, Take consumes them from head_, and both use
 * dropping_ to discard an overlong line up to its LF.
 */
#include "Streams.h"

#include <algorithm>
#include <utility>

namespace cli {

void LineSplitter::Add(std::string_view bytes) {
    if (dropping_) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) return;
        bytes.remove_prefix(end);  // the LF that ends the overlong line stays
    }
    // Erasing only once taken bytes fill half the buffer keeps the total cost of moving linear.
    if (head_ > 0 && head_ * 2 >= pending_.size()) {
        pending_.erase(0, head_);
        scanned_ -= head_;
        head_ = 0;
    }
    pending_.append(bytes);
}

std::optional<InputLine> LineSplitter::Take() {
    const std::size_t end = pending_.find('\n', std::max(scanned_, head_));
    if (end == std::string::npos) {
        scanned_ = pending_.size();
        // One byte over the bound may be the CR before the LF still to come.
        if (!dropping_ && Held() > kMaxInputLineBytes + 1) dropping_ = true;
        if (dropping_) pending_.resize(head_), scanned_ = head_;
        if (!ended_) return std::nullopt;
        // Tested before Held(), which is 0 after a drop: the overlong line would otherwise vanish
        // at the end.
        if (std::exchange(dropping_, false)) return InputLine{{}, true};
        if (Held() == 0) return std::nullopt;
        InputLine last{pending_.substr(head_), false};
        pending_.clear();
        head_ = scanned_ = 0;
        // With no LF, a final CR counts as text.
        if (last.text.size() > kMaxInputLineBytes) return InputLine{{}, true};
        return last;
    }
    InputLine line{pending_.substr(head_, end - head_), false};
    head_ = scanned_ = end + 1;
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    // A dropped line leaves just its LF, so only the flag tells it from a blank one.
    if (std::exchange(dropping_, false) || line.text.size() > kMaxInputLineBytes)
        return InputLine{{}, true};
    return line;
}

}  // namespace cli
