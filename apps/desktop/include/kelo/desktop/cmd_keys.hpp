/*
 * Declares the command that answers with the saved key records, read from the application state's
 * store.
 */
#pragma once
// The user's key list.

#include <expected>
#include <vector>

#include "kelo/core/records.hpp"
#include "kelo/desktop/error.hpp"
#include "kelo/desktop/state.hpp"

namespace kelo_desktop_lib::cmd_keys {

std::expected<std::vector<kelo_core::SshKey>, error::CommandError> keys_list(state::AppState& st);

}  // namespace kelo_desktop_lib::cmd_keys
