/*
 * Counts bytes sent but not yet credited: wrote() adds them, observe() subtracts each rise of the
 * window, and room() grants what remains below the limit.
 */
#include "input_pacing.hpp"

#include <algorithm>

namespace kelo_ssh::detail {

void InputPacing::observe(std::uint32_t window, Clock::time_point now) {
    if (window_ && window > *window_) {
        outstanding_ -= std::min<std::size_t>(outstanding_, window - *window_);
        limit_ = kCap;
        if (capped_since_) capped_since_ = now;
    }
    window_ = window;
}

std::size_t InputPacing::room(Clock::time_point now) {
    if (outstanding_ < limit_) {
        capped_since_.reset();
        return limit_ - outstanding_;
    }
    if (!capped_since_) {
        capped_since_ = now;
    } else if (now - *capped_since_ >= kCreditWait) {
        // With 128 KiB outstanding the limit becomes 256 KiB, until the next credit puts it back
        // to kCap.
        limit_ = outstanding_ + kCap;
        capped_since_.reset();
        return kCap;
    }
    return 0;
}

void InputPacing::wrote(std::size_t bytes) {
    outstanding_ += bytes;
    // Lowered here too, or credit arriving before the next observe() would be hidden by the bytes
    // just sent.
    if (window_) *window_ -= static_cast<std::uint32_t>(std::min<std::size_t>(*window_, bytes));
}

std::optional<InputPacing::Clock::time_point> InputPacing::give_way_at() const {
    if (!capped_since_) return std::nullopt;
    return *capped_since_ + kCreditWait;
}

}  // namespace kelo_ssh::detail
