#include "startup/shell_channel.hpp"

namespace kelo_desktop_lib {

ChannelResolver shell_channels(const kelo_shell::App& app) {
    return [app](std::uint64_t id) -> PageChannelPtr {
        auto ch = kelo_shell::Channel::from_arg(app, nlohmann::json{{"__channel", id}});
        if (!ch) return nullptr;
        return std::make_shared<ShellChannel>(std::move(*ch));
    };
}

}  // namespace kelo_desktop_lib
