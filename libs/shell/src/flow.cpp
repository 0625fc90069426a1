#include <kelo/shell/flow.hpp>

#include <algorithm>

namespace kelo_shell {

namespace {

// The pace is measured over periods of at least this length...
constexpr std::chrono::milliseconds kPeriod{50};
// ...and a longer gap between acknowledgements is idle time, not pace.
constexpr std::chrono::milliseconds kIdleGap{500};

}  // namespace

void ByteFlow::on_sent(std::size_t bytes) {
    sent_ += bytes;
    if (backlog() > high_) stalled_ = true;
}

bool ByteFlow::on_acked(std::uint64_t bytes, Clock::time_point now) {
    // The page cannot have consumed more than it was sent; a larger count is
    // clamped so that it cannot hide a later backlog.
    bytes = std::min(bytes, sent_ - acked_);
    acked_ += bytes;
    measure(bytes, now);
    if (stalled_ && backlog() <= low_mark()) {
        stalled_ = false;
        return true;
    }
    return false;
}

bool ByteFlow::behind() {
    if (backlog() > high_) stalled_ = true;
    return backlog() > high_;
}

void ByteFlow::measure(std::uint64_t bytes, Clock::time_point now) {
    const auto elapsed = now - period_start_;
    if (period_start_ == Clock::time_point{} || elapsed > kIdleGap) {
        period_start_ = now;  // what this ack reports was parsed before now
        period_bytes_ = 0;
        return;
    }
    period_bytes_ += bytes;
    if (elapsed < kPeriod) return;
    const double measured = static_cast<double>(period_bytes_) / std::chrono::duration<double>(elapsed).count();
    bytes_per_second_ = bytes_per_second_ == 0 ? measured : (bytes_per_second_ + measured) / 2;
    const auto target = static_cast<std::uint64_t>(bytes_per_second_ * std::chrono::duration<double>(kDrainTarget).count());
    high_ = std::clamp(target, kMinHighWatermark, kMaxHighWatermark);
    period_start_ = now;
    period_bytes_ = 0;
}

}  // namespace kelo_shell
