#pragma once
// Back-pressure accounting of one byte channel: bytes handed to the page minus
// bytes the page acknowledged, against marks that follow the page's pace.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kelo_shell {

// Above the high mark a producer is behind and should stop reading its source
// (SSH channel, pty); at the low mark (a quarter of it) it resumes. Whatever
// is queued when the user presses Ctrl-C still has to be drawn, so the high
// mark holds about kDrainTarget of the page's recent pace: a flood of short
// lines, which the widget parses at only 2-3 MB/s, queues a few hundred KiB,
// while plain text parsed at 20+ MB/s queues enough to keep the widget busy
// across its frames instead of waiting for the producer.
inline constexpr std::chrono::milliseconds kDrainTarget{100};
inline constexpr std::uint64_t kMinHighWatermark = 256 * 1024;
inline constexpr std::uint64_t kMaxHighWatermark = 2 * 1024 * 1024;
// The page must acknowledge in batches no larger than the lowest low mark
// (the page reads it from apps/desktop/ui/src/api/flow.json, which the suite
// checks against this): a larger batch could leave the backlog
// stuck between the marks with nothing left to acknowledge, and output would
// never resume.
inline constexpr std::uint64_t kMaxAckBatch = kMinHighWatermark / 4;

class ByteFlow {
public:
    using Clock = std::chrono::steady_clock;

    void on_sent(std::size_t bytes);
    // Returns true when this acknowledgement ends a stall (the backlog was
    // above the high mark and fell to the low mark or below).
    bool on_acked(std::uint64_t bytes, Clock::time_point now = Clock::now());
    // True above the high mark; remembers the stall so that a later
    // acknowledgement announces the resume.
    bool behind();
    std::uint64_t backlog() const { return sent_ - acked_; }
    std::uint64_t high_mark() const { return high_; }
    std::uint64_t low_mark() const { return high_ / 4; }

private:
    void measure(std::uint64_t bytes, Clock::time_point now);

    std::uint64_t sent_ = 0;
    std::uint64_t acked_ = 0;
    bool stalled_ = false;
    std::uint64_t high_ = kMinHighWatermark;
    // The page's pace: bytes acknowledged since the period began.
    Clock::time_point period_start_{};
    std::uint64_t period_bytes_ = 0;
    double bytes_per_second_ = 0;
};

}  // namespace kelo_shell
