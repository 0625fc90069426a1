#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "kelo/ssh/keys.hpp"
#include "keys_describe.hpp"
#include "keys_openssh_format.hpp"
#include "keys_wiped.hpp"

namespace kelo_ssh::keys {

std::expected<KeyInfo, ConnectError> generate_ed25519(std::string_view comment) {
    // 32 bytes of seed, then 4 for the private section's check number.
    detail::Wiped<std::array<std::uint8_t, 36>> entropy{};
    if (getentropy(entropy.value.data(), entropy.value.size()) != 0)
        return std::unexpected(
            ConnectError::invalid_key("sin entropía del sistema: " + std::generic_category().message(errno)));
    if (sodium_init() < 0) return std::unexpected(ConnectError::invalid_key("libsodium no pudo iniciarse"));

    const std::span<const std::uint8_t, 32> seed(entropy.value.data(), 32);
    std::uint32_t check = 0;
    for (std::size_t i = 32; i < 36; ++i) check = check << 8 | entropy.value[i];
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
    detail::Wiped<std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES>> secret_key{};
    crypto_sign_seed_keypair(public_key.data(), secret_key.value.data(), seed.data());

    KeyInfo info;
    info.pem = detail::write_openssh_ed25519(public_key, seed, comment, check);
    auto key = detail::import_public_blob(detail::ed25519_public_blob(public_key));
    if (!key) return std::unexpected(key.error());
    if (auto described = detail::describe(key->get(), comment, info); !described)
        return std::unexpected(described.error());
    return info;
}

}  // namespace kelo_ssh::keys
