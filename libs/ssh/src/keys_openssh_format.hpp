#pragma once
// The "openssh-key-v1" private-key container: reading its public section (and,
// when unencrypted, the comment) and writing an unencrypted Ed25519 key.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelo_ssh::keys::detail {

struct OpensshContainer {
    std::string cipher;                     // "none" when the private section is in the clear
    std::vector<std::uint8_t> public_blob;  // the SSH wire form of the public key
    std::string comment;                    // empty when encrypted (the comment is in the private section)

    bool encrypted() const { return cipher != "none"; }
};

// Reads trimmed text that is one armoured OpenSSH private key; nothing when it
// is not one or its structure is broken.
std::optional<OpensshContainer> read_openssh(std::string_view text);

// The armoured OpenSSH text of an unencrypted Ed25519 key. `check` is the
// random check number written twice into the private section.
std::string write_openssh_ed25519(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t, 32> seed,
                                  std::string_view comment, std::uint32_t check);

// The SSH wire form of an Ed25519 public key.
std::vector<std::uint8_t> ed25519_public_blob(std::span<const std::uint8_t, 32> public_key);

// Standard base64 with padding.
std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace kelo_ssh::keys::detail
