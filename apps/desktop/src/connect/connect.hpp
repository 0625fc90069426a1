#pragma once
// The one road by which every remote feature gets an SSH connection: from a
// saved host or a quick target to the sign-in methods, the host-key question
// and the connection; remembered secrets and the time of use afterwards.

#include <expected>
#include <optional>
#include <vector>

#include "ipc/error.hpp"
#include "ipc/inputs.hpp"
#include "ipc/page_channel.hpp"
#include "kelo/core/records.hpp"
#include "kelo/ssh/auth.hpp"
#include "kelo/ssh/connection.hpp"
#include "state/state.hpp"

namespace kelo_desktop_lib::connect {

using error::CommandError;

struct Opened {
    kelo_ssh::Connection conn;
    std::optional<kelo_core::Host> host;  // as read before connecting; none for a quick target
};

std::expected<Opened, CommandError> open(state::AppState& st, const ConnRequest& request, PageChannelPtr on_event);

std::expected<std::vector<kelo_ssh::Auth>, CommandError> host_auths(const kelo_core::Host& host,
                                                                    const ConnRequest& request);
std::vector<kelo_ssh::Auth> quick_auths(const ConnRequest& request);
CommandError needs_password();
std::expected<void, CommandError> remember_credentials(state::AppState& st, const kelo_core::Host& host,
                                                       const ConnRequest& request);

// Trusts a key whose fingerprint matches the stored one for (host, port);
// otherwise asks the page on `on_event` and waits for `hostkey_respond`.
kelo_ssh::HostKeyVerifier host_key_verifier(std::string host, std::uint16_t port, state::AppState& st,
                                            PageChannelPtr on_event);

}  // namespace kelo_desktop_lib::connect
