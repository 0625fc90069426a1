#include "kelo/ssh/shell.hpp"

#include "shell_inbox.hpp"

namespace kelo_ssh {

namespace detail {

void ShellInbox::push(Command command) {
    {
        std::lock_guard lock(mu_);
        if (finished_) return;
        queue_.push_back(std::move(command));
    }
    mailbox_->wake();
}

void ShellInbox::senders_gone() {
    {
        std::lock_guard lock(mu_);
        if (finished_) return;
        senders_gone_ = true;
    }
    mailbox_->wake();
}

ShellInbox::Taken ShellInbox::take() {
    std::lock_guard lock(mu_);
    return {std::exchange(queue_, {}), senders_gone_};
}

void ShellInbox::finish() {
    std::lock_guard lock(mu_);
    finished_ = true;
    queue_.clear();
}

}  // namespace detail

ShellHandle::ShellHandle(std::shared_ptr<detail::ShellInbox> inbox) : inbox_(std::move(inbox)) {}

ShellHandle& ShellHandle::operator=(ShellHandle&& other) noexcept {
    if (this != &other) {
        if (inbox_) inbox_->senders_gone();
        inbox_ = std::move(other.inbox_);
    }
    return *this;
}

ShellHandle::~ShellHandle() {
    if (inbox_) inbox_->senders_gone();
}

void ShellHandle::send(Command command) const {
    if (inbox_) inbox_->push(std::move(command));
}

void ShellHandle::write(std::string bytes) const {
    if (!bytes.empty()) send({Command::Write{std::move(bytes)}});
}

void ShellHandle::resize(std::uint32_t cols, std::uint32_t rows) const { send({Command::Resize{cols, rows}}); }

void ShellHandle::close() const { send({Command::Close{}}); }

}  // namespace kelo_ssh
