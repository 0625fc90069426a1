#pragma once

#include "kelo/ssh/connect_error.hpp"
#include "kelo/ssh/target.hpp"

#include <expected>

namespace kelo_ssh::detail {

// The host key the server proved during the key exchange, in the three texts
// the user and the known-host list work with.
std::expected<ServerKey, ConnectError> server_key_of(ssh_session session);

}  // namespace kelo_ssh::detail
