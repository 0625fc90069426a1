#pragma once
// What other threads send to one actor on a connection's I/O thread.

#include "mailbox.hpp"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace kelo_ssh::detail {

// Whether an actor has something to do. The loop steps an actor only when
// its bell was rung (a message, a channel callback, a watched descriptor), its
// own time has come, or a round of the loop handled packets.
class Bell {
public:
    explicit Bell(std::shared_ptr<Mailbox> mailbox = nullptr) : mailbox_(std::move(mailbox)) {}
    // Any thread (a bell made with the loop's mailbox): marks the actor ready
    // and wakes the loop.
    void ring() {
        ready_ = true;
        if (mailbox_) mailbox_->wake();
    }
    // The loop's thread: marks the actor ready.
    void mark() { ready_ = true; }
    // The loop's thread: whether the actor was marked, clearing the mark.
    bool take() { return ready_.exchange(false); }
    bool marked() const { return ready_; }

private:
    std::shared_ptr<Mailbox> mailbox_;
    std::atomic<bool> ready_{true};  // a new actor steps once
};

template <class Msg>
class Inbox {
public:
    explicit Inbox(std::shared_ptr<Mailbox> mailbox) : bell_(std::make_shared<Bell>(std::move(mailbox))) {}

    // Any thread. False once the actor has closed the inbox; the message is
    // then left to the caller.
    bool push(Msg&& msg) {
        {
            std::lock_guard lock(mu_);
            if (closed_) return false;
            queue_.push_back(std::move(msg));
        }
        bell_->ring();
        return true;
    }
    // Any thread: the actor looks again without a message (something it
    // waits for outside the connection has changed).
    void ring() const { bell_->ring(); }

    // The actor's side.
    std::deque<Msg> take() {
        std::lock_guard lock(mu_);
        return std::exchange(queue_, {});
    }
    // Refuses further messages and returns those still queued.
    std::deque<Msg> close() {
        std::lock_guard lock(mu_);
        closed_ = true;
        return std::exchange(queue_, {});
    }
    const std::shared_ptr<Bell>& bell() const { return bell_; }

private:
    std::shared_ptr<Bell> bell_;
    std::mutex mu_;
    std::deque<Msg> queue_;
    bool closed_ = false;
};

}  // namespace kelo_ssh::detail
