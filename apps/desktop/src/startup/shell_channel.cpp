/*
 * Wraps the shell channel of a given id as a PageChannel, anew on each call.
 */
#include "startup/shell_channel.hpp"

namespace kelo_desktop_lib {

ChannelResolver shell_channels(const kelo_shell::App& app) {
    return [app](std::uint64_t id) -> PageChannelPtr {
        return std::make_shared<ShellChannel>(kelo_shell::Channel::from_id(app, id));
    };
}

}  // namespace kelo_desktop_lib
