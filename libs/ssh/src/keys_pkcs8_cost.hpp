#pragma once
// The key-derivation cost an encrypted PKCS#8 key ("BEGIN ENCRYPTED PRIVATE
// KEY") asks for, read before the library derives anything.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelo_ssh::keys::detail {

// The most PBKDF2 (or PKCS#5 v1.5 / PKCS#12) iterations a PKCS#8 key file may
// ask for. Like bcrypt's rounds the count is the file's own choice: OpenSSL,
// and so ssh-keygen -m PKCS8, writes 2048; the strongest advice for
// passwords (600,000 for HMAC-SHA256) is well below this bound, which takes
// a few seconds here; a file naming 2^31 would take many minutes.
inline constexpr std::uint64_t max_pbkdf2_iterations = 10'000'000;

// Why trimmed key text cannot be decrypted within a sensible time, or
// nothing (also for any text that is no encrypted PKCS#8 key, or that cannot
// be read as one: the library then gives its own reason).
std::optional<std::string> refuse_costly_pkcs8(std::string_view text);

}  // namespace kelo_ssh::keys::detail
