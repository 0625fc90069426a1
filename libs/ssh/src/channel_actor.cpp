/*
 * Sets up a channel with its callbacks, writes to it as far as its window allows, and tears it
 * down. Both write methods keep their progress in the caller's count, so a later call with the
 * same bytes resumes where the last one stopped.
 */
#include "tasks.hpp"

#include <algorithm>

namespace kelo_ssh::detail {

std::expected<void, ConnectError> ChannelActor::open(ssh_session session) {
    channel_.reset(ssh_channel_new(session));
    if (!channel_) return std::unexpected(ConnectError::from(session));
    callbacks_.userdata = this;
    ssh_callbacks_init(&callbacks_);
    if (int rc = ssh_channel_open_session(channel_.get()); rc != SSH_OK)
        return std::unexpected(ConnectError::from(session, rc));
    ssh_add_channel_callbacks(channel_.get(), &callbacks_);
    return {};
}

// Unlike open, this sends no open request, so the callbacks are registered before one goes out.
bool ChannelActor::create(ssh_session session) {
    channel_.reset(ssh_channel_new(session));
    if (!channel_) return false;
    callbacks_.userdata = this;
    ssh_callbacks_init(&callbacks_);
    ssh_add_channel_callbacks(channel_.get(), &callbacks_);
    return true;
}

// True means only that nothing failed; the caller compares the count with the size to see whether
// bytes remain.
bool ChannelActor::write_within_window(std::span<const std::byte> bytes, std::size_t& written, std::size_t piece) {
    while (written < bytes.size()) {
        std::size_t n = std::min({static_cast<std::size_t>(ssh_channel_window_size(channel())), piece,
                                  bytes.size() - written});
        if (n == 0) return true;  // the window reopens with a packet, which steps us again
        int rc = ssh_channel_write(channel(), bytes.data() + written, static_cast<std::uint32_t>(n));
        if (rc == SSH_ERROR) return false;
        if (rc == 0) return true;
        written += static_cast<std::size_t>(rc);
    }
    return true;
}

// The loop is asked again before each piece. With 100 bytes written and a piece of 50, the span is
// cut at 150.
bool ChannelActor::write_bulk(IoLoop& loop, std::span<const std::byte> bytes, std::size_t& written) {
    while (written < bytes.size()) {
        if (!loop.may_write_bulk()) return true;
        std::size_t before = written;
        auto piece = bytes.first(std::min(bytes.size(), written + loop.bulk_piece()));
        if (!write_within_window(piece, written)) return false;
        if (written == before) return true;  // the window is closed
    }
    return true;
}

// The buffer must hold kReceiveWindow bytes; the zero timeout keeps the read from waiting.
int ChannelActor::top_up_window(void* room) {
    if (offered_ && unadjusted_ < kCreditAfter) return 0;
    if (!ssh_channel_is_open(channel()) || ssh_channel_is_eof(channel())) return 0;
    offered_ = true;
    unadjusted_ = 0;
    return ssh_channel_read_timeout(channel(), room, kReceiveWindow, 0, 0);
}

// libssh may keep a freed channel until the server closes it, so callbacks pointing at this object
// come off first.
void ChannelActor::drop_channel() {
    if (!channel_) return;
    ssh_remove_channel_callbacks(channel_.get(), &callbacks_);
    channel_.reset();
}

}  // namespace kelo_ssh::detail
