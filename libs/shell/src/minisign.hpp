#pragma once
// Minisign public keys and signatures, and checking a file against them with
// Ed25519. Both signature forms are accepted: "Ed" signs the file itself,
// "ED" signs its BLAKE2b-512 hash. The trusted comment is covered by a second
// signature over the file's signature and the comment.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kelo_shell::detail {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    MinisignKeyId id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;   // "ED"
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// `base64_file`: Base64 of the public-key file's text
// ("untrusted comment: ..." then the key line).
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view base64_file);

// `base64_file`: Base64 of the signature file's text (untrusted comment,
// signature line, trusted comment, global signature line).
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view base64_file);

// Checks the whole content of the open file `fd` (read from offset 0).
// Every refusal's text contains "signature".
std::expected<void, std::string> verify_minisign(int fd, const MinisignSignature& signature, const MinisignPublicKey& key);

}  // namespace kelo_shell::detail
