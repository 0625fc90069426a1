/*
 * Puts a saved key's public part on a server. The key is looked up first, so an unknown key is
 * reported before a connection is opened.
 */
#include "commands/keys/cmd_keys.hpp"
#include "connect/connect.hpp"

namespace kelo_desktop_lib::cmd_keys {

CmdResult<void> key_install(state::AppState& st, std::string key_id, connect::ConnRequest request,
                            PageChannelPtr on_event) {
    auto key = st.store->get_key(key_id);
    if (!key) return std::unexpected(CommandError::from_chain(key.error()));
    if (!*key) return std::unexpected(CommandError::not_found("La llave ya no existe"));

    auto opened = connect::open(st, request, std::move(on_event));
    if (!opened) return std::unexpected(opened.error());
    auto installed = opened->conn.install_public_key((*key)->public_key);
    // Comes before the result is checked, so a failed installation closes the connection too.
    opened->conn.disconnect();
    if (!installed) return std::unexpected(CommandError::from_connect(installed.error()));
    return {};
}

}  // namespace kelo_desktop_lib::cmd_keys
