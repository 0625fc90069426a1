#pragma once
// The bytes of SFTP requests one connection keeps on their way, across all
// its channels: the data of writes and the data asked for by reads, from the
// moment a request is queued until its reply has come. What the link
// delivers decides how much that is: the delivery rate measured here times
// the round trip, with headroom, so a far fast path fills up while a slow
// link never holds more of our requests than it carries in a moment.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace kelo_ssh::sftp::detail {

class Flight;

// A request's share of the flight, given back when it goes (answered,
// failed, or dropped unsent).
class Charge {
public:
    Charge() = default;
    Charge(std::shared_ptr<Flight> flight, std::uint64_t bytes) : flight_(std::move(flight)), bytes_(bytes) {}
    ~Charge();
    Charge(Charge&& other) noexcept;
    Charge& operator=(Charge&& other) noexcept;
    Charge(const Charge&) = delete;
    Charge& operator=(const Charge&) = delete;

    // Its reply came: the bytes count as delivered.
    void delivered() { delivered_ = true; }

private:
    void give_back();

    std::shared_ptr<Flight> flight_;
    std::uint64_t bytes_ = 0;
    bool delivered_ = false;
};

class Flight : public std::enable_shared_from_this<Flight> {
public:
    using Clock = std::chrono::steady_clock;

    // Least bytes in flight, whatever the measure: what keeps the server
    // busy while our own thread and the server's turn requests around, on a
    // path so near that its round trip holds next to nothing.
    static constexpr std::uint64_t kFloor = 4 * 1024 * 1024;
    // Most bytes in flight: what the fastest far path here needs with the
    // headroom (some 150 MB/s at 100 ms), and a bound on the memory the
    // queued requests hold.
    static constexpr std::uint64_t kCeiling = 64 * 1024 * 1024;
    // Room over the measured rate times the unloaded round trip: under load
    // a reply comes later than that round trip (the server and our own
    // thread queue the requests), and the rate must still be able to double
    // each round trip while the path has more to give.
    static constexpr double kHeadroom = 4.0;

    explicit Flight(Clock::duration limit = std::chrono::seconds(60)) : limit_(limit) {}

    // The path's round trip, measured without load.
    void set_rtt(std::chrono::microseconds rtt);
    std::optional<std::chrono::microseconds> rtt() const;

    // Waits until `bytes` more fit (at once when nothing is in flight), while
    // `stop` is not set; the wait ends after the limit anyway. None when
    // stopped.
    std::optional<Charge> take(std::uint64_t bytes, const std::atomic<bool>* stop = nullptr);
    // Without waiting; none when the bytes do not fit now.
    std::optional<Charge> try_take(std::uint64_t bytes);

    // The delivery rate measured lately, in bytes a second; none before any
    // measure.
    std::optional<double> rate() const;

private:
    friend class Charge;
    void give_back(std::uint64_t bytes, bool delivered);
    // Under mu_: nothing was in flight; the time idle is no part of a sample.
    void idle_ended(Clock::time_point now);
    // Under mu_: takes a rate sample once a period has passed.
    void measure(Clock::time_point now);
    bool fits(std::uint64_t bytes) const { return in_flight_ == 0 || in_flight_ + bytes <= budget_; }

    const Clock::duration limit_;
    mutable std::mutex mu_;
    std::condition_variable room_;
    std::uint64_t in_flight_ = 0;
    std::uint64_t budget_ = kFloor;
    std::optional<std::chrono::microseconds> rtt_;
    // Rate samples: bytes delivered since `period_start_`; the largest of the
    // recent samples counts, so a pause in the work does not shrink the
    // budget at once.
    Clock::time_point period_start_ = Clock::now();
    std::uint64_t period_bytes_ = 0;
    // The most in flight during the period: a sample of a period that never
    // came near the budget shows how little was asked, not what the link
    // carries, and counts only when it is the highest.
    std::uint64_t period_peak_ = 0;
    static constexpr int kSamples = 8;
    double samples_[kSamples] = {};
    int next_sample_ = 0;
    bool measured_ = false;
};

}  // namespace kelo_ssh::sftp::detail
