/*
 * Passes the store's key list on, turning a store failure into a command error built from its
 * chain.
 */
#include "kelo/desktop/cmd_keys.hpp"

namespace kelo_desktop_lib::cmd_keys {

std::expected<std::vector<kelo_core::SshKey>, error::CommandError> keys_list(state::AppState& st) {
    auto keys = st.store->list_keys();
    if (!keys) return std::unexpected(error::CommandError::from_chain(keys.error()));
    return std::move(*keys);
}

}  // namespace kelo_desktop_lib::cmd_keys
