/*
 * Answers with the rules read from the store and with the ids held in the registry of running
 * forwards, changing neither.
 */
#include "kelo/desktop/cmd_forwards.hpp"

namespace kelo_desktop_lib::cmd_forwards {

std::expected<std::vector<kelo_core::Forward>, error::CommandError> forwards_list(state::AppState& st) {
    auto rules = st.store->list_forwards();
    if (!rules) return std::unexpected(error::CommandError::from_chain(rules.error()));
    return std::move(*rules);
}

std::vector<std::string> forwards_active(state::AppState& st) { return st.running_forwards->keys(); }

}  // namespace kelo_desktop_lib::cmd_forwards
