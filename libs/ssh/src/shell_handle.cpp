/*
 * Turns calls on a handle into commands queued in an inbox shared with the shell task, so no call
 * here touches the channel itself. A handle with no inbox sends nothing.
 */
#include "kelo/ssh/shell.hpp"

#include "tasks.hpp"

namespace kelo_ssh {

ShellHandle::ShellHandle(std::shared_ptr<detail::ShellInbox> inbox) : inbox_(std::move(inbox)) {}

ShellHandle& ShellHandle::operator=(ShellHandle&& other) noexcept {
    if (this != &other) {
        // The shell held until now is told to close before its inbox is let go, since this handle
        // can no longer reach it afterwards.
        if (inbox_) inbox_->push({Command::Close{}});
        inbox_ = std::move(other.inbox_);
    }
    return *this;
}

ShellHandle::~ShellHandle() {
    if (inbox_) inbox_->push({Command::Close{}});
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
