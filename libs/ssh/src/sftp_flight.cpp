/*
 * Counts the request bytes under way and adapts the limit on them to what the link delivers.
 * Taking bytes hands out a Charge; when that goes, its bytes are subtracted, and those marked
 * delivered feed the rate sample from which the next budget is worked out. One mutex guards the
 * counters, samples and budget. A Flight must be owned by a shared_ptr, because taking calls
 * shared_from_this.
 */
#include "sftp_flight.hpp"

#include <algorithm>
#include <utility>

namespace kelo_ssh::sftp::detail {

namespace {

// The shortest period a rate is measured over: a round trip on a far path,
// long enough on a near one that a sample holds many replies.
constexpr auto kLeastPeriod = std::chrono::milliseconds(50);
// How often a waiting caller looks at its stop flag.
constexpr auto kStopCheck = std::chrono::milliseconds(50);

}  // namespace

// ---- Charge

Charge::~Charge() { give_back(); }

Charge::Charge(Charge&& other) noexcept
    : flight_(std::move(other.flight_)), bytes_(std::exchange(other.bytes_, 0)), delivered_(other.delivered_) {}

Charge& Charge::operator=(Charge&& other) noexcept {
    if (this != &other) {
        // The share held so far goes back first; overwriting it would leave its bytes counted as
        // in flight for good.
        give_back();
        flight_ = std::move(other.flight_);
        bytes_ = std::exchange(other.bytes_, 0);
        delivered_ = other.delivered_;
    }
    return *this;
}

void Charge::give_back() {
    if (flight_) flight_->give_back(bytes_, delivered_);
    // Dropping the pointer makes a second call do nothing, so a share is returned once.
    flight_.reset();
}

// ---- Flight

void Flight::set_rtt(std::chrono::microseconds rtt) {
    std::lock_guard lock(mu_);
    rtt_ = rtt;
}

std::optional<std::chrono::microseconds> Flight::rtt() const {
    std::lock_guard lock(mu_);
    return rtt_;
}

std::optional<Charge> Flight::take(std::uint64_t bytes, const std::atomic<bool>* stop) {
    std::unique_lock lock(mu_);
    if (in_flight_ == 0) idle_ended(Clock::now());
    auto until = Clock::now() + limit_;
    while (!fits(bytes) && Clock::now() < until) {
        if (stop && stop->load()) return std::nullopt;
        // Setting the stop flag does not signal room_, so the wait is cut into slices. Once the
        // limit has passed the loop ends and the bytes are taken even if they do not fit.
        room_.wait_for(lock, kStopCheck);
    }
    if (stop && stop->load()) return std::nullopt;
    in_flight_ += bytes;
    period_peak_ = std::max(period_peak_, in_flight_);
    return Charge(shared_from_this(), bytes);
}

std::optional<Charge> Flight::try_take(std::uint64_t bytes) {
    std::lock_guard lock(mu_);
    if (!fits(bytes)) return std::nullopt;
    if (in_flight_ == 0) idle_ended(Clock::now());
    in_flight_ += bytes;
    period_peak_ = std::max(period_peak_, in_flight_);
    return Charge(shared_from_this(), bytes);
}

void Flight::give_back(std::uint64_t bytes, bool delivered) {
    {
        std::lock_guard lock(mu_);
        // The clamp keeps the unsigned count from wrapping below zero.
        in_flight_ -= std::min(bytes, in_flight_);
        if (delivered) {
            period_bytes_ += bytes;
            measure(Clock::now());
        }
    }
    // Waiters may want different amounts, so each is woken to check its own.
    room_.notify_all();
}

void Flight::idle_ended(Clock::time_point now) {
    period_start_ = now;
    period_bytes_ = 0;
    period_peak_ = in_flight_;
}

void Flight::measure(Clock::time_point now) {
    auto period = std::max<Clock::duration>(rtt_.value_or(kLeastPeriod), kLeastPeriod);
    auto elapsed = now - period_start_;
    if (elapsed < period) return;
    double sample = static_cast<double>(period_bytes_) / std::chrono::duration<double>(elapsed).count();
    double best = *std::max_element(std::begin(samples_), std::end(samples_));
    if (period_peak_ >= budget_ / 2 || sample > best) {
        samples_[next_sample_] = sample;
        next_sample_ = (next_sample_ + 1) % kSamples;
        measured_ = true;
    }
    period_start_ = now;
    period_bytes_ = 0;
    // The new period starts with the requests still out, so its peak begins there and not at zero.
    period_peak_ = in_flight_;
    if (!rtt_ || !measured_) return;
    double rate = *std::max_element(std::begin(samples_), std::end(samples_));
    // With a best sample of 50,000,000 bytes a second and a 100 ms round trip this gives
    // 20,000,000 bytes; at 10 ms it gives 2,000,000, which the clamp raises to kFloor.
    double wanted = kHeadroom * rate * std::chrono::duration<double>(*rtt_).count();
    budget_ = static_cast<std::uint64_t>(
        std::clamp(wanted, static_cast<double>(kFloor), static_cast<double>(kCeiling)));
}

std::optional<double> Flight::rate() const {
    std::lock_guard lock(mu_);
    if (!measured_) return std::nullopt;
    return *std::max_element(std::begin(samples_), std::end(samples_));
}

}  // namespace kelo_ssh::sftp::detail
