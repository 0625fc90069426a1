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

// The most rounds of bcrypt-pbkdf a key file may ask for. Every round costs
// the same (about 8 ms here), and the file alone chooses how many: ssh-keygen
// writes 16 unless told otherwise (-a), users who raise it choose tens to a
// few hundred (600 take about 5 s), and no tool writes more by itself. A file
// naming 2^31 rounds would keep whoever decrypts it (an import, or every
// connection with the key) busy for months, so above this the key is refused
// before any of the work starts.
inline constexpr std::uint32_t max_kdf_rounds = 1000;

struct OpensshContainer {
    std::string cipher;                     // "none" when the private section is in the clear
    std::string kdf;                        // "none" or "bcrypt"
    std::uint32_t kdf_rounds = 0;           // bcrypt's rounds; 0 for "none"
    std::vector<std::uint8_t> public_blob;  // the SSH wire form of the public key
    std::string comment;                    // empty when encrypted (the comment is in the private section)

    bool encrypted() const { return cipher != "none"; }
};

// Reads trimmed text that is one armoured OpenSSH private key; nothing when it
// is not one or its structure is broken.
std::optional<OpensshContainer> read_openssh(std::string_view text);

// Why a container cannot be decrypted within a sensible time (too many
// rounds, or rounds given without a readable count), or nothing.
std::optional<std::string> refuse_costly_kdf(const OpensshContainer& container);

// The armoured OpenSSH text of an unencrypted Ed25519 key. `check` is the
// random check number written twice into the private section.
std::string write_openssh_ed25519(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t, 32> seed,
                                  std::string_view comment, std::uint32_t check);

// The SSH wire form of an Ed25519 public key.
std::vector<std::uint8_t> ed25519_public_blob(std::span<const std::uint8_t, 32> public_key);

// Standard base64 with padding.
std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace kelo_ssh::keys::detail
