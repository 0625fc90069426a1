#pragma once
// The control side of an interactive shell running on a connection, and the
// flow-control hook through which a slow consumer holds back its output.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "kelo/core/output_flow.hpp"

namespace kelo_ssh {

// One message of a shell's command queue.
struct Command {
    struct Write {
        std::string bytes;
    };
    struct Resize {
        std::uint32_t cols;
        std::uint32_t rows;
    };
    struct Close {};

    std::variant<Write, Resize, Close> op;
};

using OutputFlow = kelo_core::OutputFlow;

namespace detail {
class ShellInbox;
}

// Queues input, size changes and the close of one shell. Sending never
// blocks and never fails; after the shell has ended messages are dropped.
// Dropping the handle closes the queue, which ends the shell.
class ShellHandle {
public:
    explicit ShellHandle(std::shared_ptr<detail::ShellInbox> inbox);
    ShellHandle(ShellHandle&&) noexcept = default;
    ShellHandle& operator=(ShellHandle&&) noexcept;
    ShellHandle(const ShellHandle&) = delete;
    ShellHandle& operator=(const ShellHandle&) = delete;
    ~ShellHandle();

    void write(std::string bytes) const;
    void resize(std::uint32_t cols, std::uint32_t rows) const;
    void close() const;

private:
    void send(Command command) const;
    std::shared_ptr<detail::ShellInbox> inbox_;
};

}  // namespace kelo_ssh
