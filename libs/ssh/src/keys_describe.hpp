#pragma once
// Filling a key description from a key's public part.

#include <cstdint>
#include <span>

#include "kelo/ssh/keys.hpp"

namespace kelo_ssh::keys::detail {

// A public key from its SSH wire form.
std::expected<KeyPtr, ConnectError> import_public_blob(std::span<const std::uint8_t> blob);

// Sets the public line (with the comment), the fingerprint and the key type.
std::expected<void, ConnectError> describe(ssh_key key, std::string_view comment, KeyInfo& info);

}  // namespace kelo_ssh::keys::detail
