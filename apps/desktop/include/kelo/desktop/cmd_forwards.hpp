#pragma once
// Port-forwarding rules and the forwards running now.

#include <expected>
#include <string>
#include <vector>

#include "kelo/core/records.hpp"
#include "kelo/desktop/error.hpp"
#include "kelo/desktop/state.hpp"

namespace kelo_desktop_lib::cmd_forwards {

std::expected<std::vector<kelo_core::Forward>, error::CommandError> forwards_list(state::AppState& st);
// The rule ids of the running forwards, in no particular order.
std::vector<std::string> forwards_active(state::AppState& st);

}  // namespace kelo_desktop_lib::cmd_forwards
