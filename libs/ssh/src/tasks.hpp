#pragma once
// The actors that run on a connection's I/O thread, started there.

#include "kelo/core/session_sink.hpp"
#include "kelo/ssh/connection.hpp"

#include "io_loop.hpp"
#include "shell_inbox.hpp"

#include <libssh/callbacks.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <span>

namespace kelo_ssh::detail {

// Opens a session channel with a pseudo-terminal and a shell and leaves the
// shell task running on the loop.
std::expected<void, ConnectError> start_shell(IoLoop& loop, std::uint32_t cols, std::uint32_t rows,
                                              std::shared_ptr<kelo_core::SessionSink> sink,
                                              std::shared_ptr<OutputFlow> flow, std::shared_ptr<ShellInbox> inbox);

// One remote command; the result is set once the channel ends (or at once
// when it cannot be started). Setting `abandoned` releases the channel.
struct ExecCall {
    std::promise<std::expected<ExecOutput, ConnectError>> result;
    std::atomic<bool> abandoned{false};
};
void start_exec(IoLoop& loop, const std::string& command, std::shared_ptr<ExecCall> call);

// Both kinds of task own one channel and its callbacks.
class ChannelActor : public Actor {
public:
    void drop_channel() override;

protected:
    ChannelActor() = default;
    ~ChannelActor() override { ChannelActor::drop_channel(); }
    // Opens a session channel with the callbacks installed (blocking mode).
    std::expected<void, ConnectError> open(ssh_session session);
    // A new channel, not yet open, with the callbacks installed.
    bool create(ssh_session session);

    ssh_channel channel() const { return channel_.get(); }
    // Writes bytes[written, end) as far as the server's window takes, at most
    // `piece` bytes a write, so the loop never waits on a write; `written`
    // moves on by what went out. False on failure.
    bool write_within_window(std::span<const std::byte> bytes, std::size_t& written,
                             std::size_t piece = SIZE_MAX);
    ssh_channel_callbacks_struct callbacks_{};

private:
    ChannelPtr channel_;
};

}  // namespace kelo_ssh::detail
