#pragma once
// Back-pressure accounting of one byte channel: bytes handed to the page minus
// bytes the page acknowledged.
#include <cstddef>
#include <cstdint>

namespace kelo_shell {

// Above this backlog a producer is behind and should stop reading its source
// (SSH channel, pty). Whatever is queued when the user presses Ctrl-C still
// has to be drawn, and the widget parses a line flood such as `yes` at only
// 2-3 MB/s, so the mark stays small: 256 KiB is about 0.1 s of that, while a
// fast producer still has a whole ack round trip of the page (2-5 ms) of room
// at 50-100 MB/s.
inline constexpr std::uint64_t kHighWatermark = 256 * 1024;
// Below this backlog a producer that was behind is told to resume. A quarter
// of the high mark leaves the page enough queued data to stay busy while the
// producer wakes up, without flapping around one threshold.
inline constexpr std::uint64_t kLowWatermark = 64 * 1024;
// The page must acknowledge in batches no larger than this (its own constant
// mirrors it): a batch above the low mark could leave the backlog stuck
// between the marks with nothing left to acknowledge, and output would never
// resume.
inline constexpr std::uint64_t kMaxAckBatch = kLowWatermark;
static_assert(kMaxAckBatch <= kLowWatermark && kLowWatermark < kHighWatermark);

class ByteFlow {
public:
    void on_sent(std::size_t bytes);
    // Returns true when this acknowledgement ends a stall (the backlog was
    // above the high mark and fell to the low mark or below).
    bool on_acked(std::uint64_t bytes);
    // True above the high mark; remembers the stall so that a later
    // acknowledgement announces the resume.
    bool behind();
    std::uint64_t backlog() const { return sent_ - acked_; }

private:
    std::uint64_t sent_ = 0;
    std::uint64_t acked_ = 0;
    bool stalled_ = false;
};

}  // namespace kelo_shell
