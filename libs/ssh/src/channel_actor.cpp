#include "tasks.hpp"

namespace kelo_ssh::detail {

std::expected<void, ConnectError> ChannelActor::open(ssh_session session) {
    channel_.reset(ssh_channel_new(session));
    if (!channel_) return std::unexpected(ConnectError::from(session));
    callbacks_.userdata = this;
    ssh_callbacks_init(&callbacks_);
    if (ssh_channel_open_session(channel_.get()) != SSH_OK) return std::unexpected(ConnectError::from(session));
    ssh_add_channel_callbacks(channel_.get(), &callbacks_);
    return {};
}

bool ChannelActor::create(ssh_session session) {
    channel_.reset(ssh_channel_new(session));
    if (!channel_) return false;
    callbacks_.userdata = this;
    ssh_callbacks_init(&callbacks_);
    ssh_add_channel_callbacks(channel_.get(), &callbacks_);
    return true;
}

void ChannelActor::drop_channel() {
    if (!channel_) return;
    ssh_remove_channel_callbacks(channel_.get(), &callbacks_);
    channel_.reset();
}

}  // namespace kelo_ssh::detail
