#pragma once
// The actors that run on a connection's I/O thread, started there.

#include "kelo/core/session_sink.hpp"
#include "kelo/ssh/connection.hpp"

#include "kelo/ssh/shell.hpp"

#include "channel_window.hpp"
#include "io_loop.hpp"

#include <libssh/callbacks.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <span>

namespace kelo_ssh::detail {

// What a ShellHandle sends to its shell task; dropping the handle sends a
// close.
class ShellInbox : public Inbox<Command> {
public:
    using Inbox::Inbox;
};

// Opens a session channel with a pseudo-terminal and a shell and leaves the
// shell task running on the loop.
std::expected<void, ConnectError> start_shell(IoLoop& loop, std::uint32_t cols, std::uint32_t rows,
                                              std::shared_ptr<kelo_core::SessionSink> sink,
                                              std::shared_ptr<OutputFlow> flow, std::shared_ptr<ShellInbox> inbox);

// One remote command; the result is set once the channel ends (or at once
// when it cannot be started). A message to `abandon` releases the channel.
struct ExecCall {
    explicit ExecCall(std::shared_ptr<Mailbox> mailbox) : abandon(std::move(mailbox)) {}
    struct Abandon {};
    std::promise<std::expected<ExecOutput, ConnectError>> result;
    Inbox<Abandon> abandon;
};
void start_exec(IoLoop& loop, const std::string& command, std::shared_ptr<ExecCall> call);

// Both kinds of task own one channel and its callbacks.
class ChannelActor : public Actor {
public:
    void drop_channel() override;

protected:
    explicit ChannelActor(std::shared_ptr<Bell> bell = std::make_shared<Bell>()) : Actor(std::move(bell)) {}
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

    // Like write_within_window for bytes that may wait (a file transfer, a
    // tunnel): a piece at a time (IoLoop::bulk_piece), and only while the
    // session's output has drained; held back, it has the loop step the
    // actors again once it has.
    bool write_bulk(IoLoop& loop, std::span<const std::byte> bytes, std::size_t& written);

    // Counts bytes taken from the channel (by a data callback or a read).
    void consumed(std::size_t n) { unadjusted_ += n; }
    // Offers the whole window (kReceiveWindow) again, at the start and
    // whenever kCreditAfter of it has been consumed: a read that asks for more than the window holds
    // makes libssh grow the window to that size. The read also takes what
    // the channel holds (bytes a data callback left there) into `room`, of
    // kReceiveWindow bytes, and returns its count (it counts as consumed
    // only once handed on), or SSH_ERROR.
    int top_up_window(void* room);
    ssh_channel_callbacks_struct callbacks_{};

private:
    ChannelPtr channel_;
    std::uint64_t unadjusted_ = 0;  // consumed since the window was last offered whole
    bool offered_ = false;
};

}  // namespace kelo_ssh::detail
