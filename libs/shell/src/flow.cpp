#include <kelo/shell/flow.hpp>

#include <algorithm>

namespace kelo_shell {

void ByteFlow::on_sent(std::size_t bytes) {
    sent_ += bytes;
    if (backlog() > kHighWatermark) stalled_ = true;
}

bool ByteFlow::on_acked(std::uint64_t bytes) {
    // The page cannot have consumed more than it was sent; a larger count is
    // clamped so that it cannot hide a later backlog.
    acked_ = std::min(sent_, acked_ + bytes);
    if (stalled_ && backlog() <= kLowWatermark) {
        stalled_ = false;
        return true;
    }
    return false;
}

bool ByteFlow::behind() {
    if (backlog() > kHighWatermark) stalled_ = true;
    return backlog() > kHighWatermark;
}

}  // namespace kelo_shell
