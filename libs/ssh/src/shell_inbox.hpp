#pragma once
// The queue between a ShellHandle and its shell task.

#include "kelo/ssh/shell.hpp"

#include "io_loop.hpp"

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace kelo_ssh::detail {

class ShellInbox {
public:
    explicit ShellInbox(std::shared_ptr<Mailbox> mailbox) : mailbox_(std::move(mailbox)) {}

    // Any thread. Dropped silently once the task has finished.
    void push(Command command);
    // The handle is gone: the task ends once it has taken what was queued.
    void senders_gone();

    // The task's side.
    struct Taken {
        std::deque<Command> commands;
        bool senders_gone = false;
    };
    Taken take();
    void finish();

private:
    std::shared_ptr<Mailbox> mailbox_;
    std::mutex mu_;
    std::deque<Command> queue_;
    bool senders_gone_ = false;
    bool finished_ = false;
};

}  // namespace kelo_ssh::detail
