#pragma once
// The queue of jobs into a connection's I/O thread and the thread's wake-up.

#include "kelo/ssh/connect_error.hpp"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace kelo_ssh::detail {

class IoLoop;
using Job = std::function<void(IoLoop&)>;

// The wake-up is the loop's own: `wake` rings the eventfd only when it turns
// the pending flag from clear to set, and only the loop reads the eventfd and
// clears the flag (in that order), then looks at everything that was posted.
// No other poll ever sees the descriptor, so no wake-up can be taken from it.
class Mailbox {
public:
    Mailbox();
    ~Mailbox();
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    // False when the loop has ended; the job is then dropped unrun.
    bool post(Job job);
    // Any thread: the loop looks at its jobs and ready actors soon.
    void wake();

    // Loop side.
    int fd() const { return fd_; }
    // Takes the wake-up: drains the descriptor, then clears the flag.
    void clear_wake();
    std::deque<Job> take();
    // Refuses further jobs and returns those still queued.
    std::deque<Job> close(ConnectError why);
    // Why the loop ended, once it has.
    std::optional<ConnectError> end_reason() const;
    // The connection has ended.
    void mark_ended() { ended_ = true; }
    bool ended() const { return ended_; }

private:
    int fd_;
    std::atomic<bool> pending_{false};
    mutable std::mutex mu_;
    std::deque<Job> jobs_;
    std::optional<ConnectError> closed_;
    std::atomic<bool> ended_{false};
};

}  // namespace kelo_ssh::detail
