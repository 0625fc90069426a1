#pragma once
// Sinks that record what a terminal hands over, and a consumer that falls
// behind on purpose.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "kelo/core/session_sink.hpp"
#include "kelo/pty/local_pty.hpp"
#include "kelo/pty/output_flow.hpp"

namespace kelo_pty_test {

using namespace std::chrono_literals;
using kelo_pty::LocalPty;
using kelo_pty::OutputFlow;

class RecordingSink : public kelo_core::SessionSink {
public:
    // keep_tail: when not 0, only about this many of the last bytes are kept
    // (enough to find a marker in a flood).
    explicit RecordingSink(std::size_t keep_tail = 0) : keep_tail_(keep_tail) {}

    void output(std::span<const std::uint8_t> bytes) override;
    void closed(std::optional<std::string> reason) override;

    // Waits until the output contains the text; false after the timeout.
    bool wait_for_text(const std::string& text, std::chrono::milliseconds timeout = 10s);
    bool wait_for_close(std::chrono::milliseconds timeout = 10s);

    std::string text();
    std::uint64_t received();
    int closes();
    std::optional<std::string> reason();
    std::size_t largest_chunk();
    std::size_t chunks();

protected:
    // Called with the lock held after each chunk was recorded.
    virtual void after_output(std::size_t) {}

    mutable std::mutex mutex_;
    std::condition_variable changed_;

private:
    std::size_t keep_tail_;
    std::string text_;
    std::uint64_t received_ = 0;
    std::size_t largest_chunk_ = 0;
    std::size_t chunks_ = 0;
    int closes_ = 0;
    std::optional<std::string> reason_;
};

// Runs `expression` in the shell and returns its value. The command line the
// terminal echoes never matches the answer's marker.
std::string ask(LocalPty& pty, RecordingSink& sink, const std::string& expression);

// A page that acknowledges output slowly: every `period` it consumes up to
// `per_period` bytes (all when 0) and announces a resume once the backlog is
// down to `low`. It is behind above `high`.
class SlowConsumer : public RecordingSink, public OutputFlow {
public:
    struct Pace {
        std::size_t high, low, per_period;
        std::chrono::microseconds period;
        // Pauses of up to this long, now and then, on top of the period.
        std::chrono::milliseconds random_pause{0};
        std::size_t keep_tail = 0;
    };
    explicit SlowConsumer(Pace pace);
    ~SlowConsumer() override;

    bool behind() const override;
    void on_resume(std::function<void()> callback) override;

    std::size_t max_backlog();
    std::size_t stalls();

private:
    void after_output(std::size_t bytes) override;
    void consume_loop();

    Pace pace_;
    std::size_t backlog_ = 0;
    std::size_t max_backlog_ = 0;
    mutable std::size_t stalls_ = 0;
    mutable bool stalled_ = false;
    bool stop_ = false;
    std::function<void()> resume_;
    std::thread consumer_;
};

// Processes whose session is the given one (a shell and everything it
// started on its terminal), zombies left out.
std::vector<int> live_session_members(int session);
std::size_t open_fd_count();
std::size_t thread_count();

}  // namespace kelo_pty_test
