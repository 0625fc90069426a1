#pragma once
// The window shell's channel as the commands see it.

#include "ipc/page_channel.hpp"
#include "kelo/shell/app.hpp"
#include "kelo/shell/channel.hpp"

namespace kelo_desktop_lib {

class ShellChannel final : public PageChannel {
public:
    explicit ShellChannel(kelo_shell::Channel channel) : channel_(std::move(channel)) {}

    void send_json(std::string compact_json) override { channel_.send_json_text(compact_json); }
    void send_bytes(std::span<const std::uint8_t> bytes) override { channel_.send_bytes(bytes); }
    bool behind() const override { return channel_.behind(); }
    void on_resume(std::function<void()> wake) override { channel_.on_resume(std::move(wake)); }

private:
    kelo_shell::Channel channel_;
};

// Resolves {"__channel": id} arguments against the shell's channels.
ChannelResolver shell_channels(const kelo_shell::App& app);

}  // namespace kelo_desktop_lib
