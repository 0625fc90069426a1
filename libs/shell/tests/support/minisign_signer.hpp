#pragma once
// Signing keys and minisign signatures made in the test with libsodium, in
// the text forms the updater reads.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelo_shell_test {

std::string base64(std::string_view bytes);

class TestSigningKey {
public:
    // A fresh Ed25519 key pair with a random key id.
    TestSigningKey();

    // Base64 of the public-key file, as the updater's configuration holds it.
    std::string public_key_setting() const;
    // The signature file's text over `content`: "ED" (BLAKE2b-512 prehashed)
    // or the legacy "Ed" form.
    std::string signature_file(std::string_view content, bool prehashed,
                               std::string_view trusted_comment = "timestamp:1765000000\tfile:kelo") const;
    // The same as Base64, as a release manifest carries it.
    std::string signature_setting(std::string_view content, bool prehashed) const;

    std::array<std::uint8_t, 8> id{};

private:
    std::array<std::uint8_t, 32> public_{};
    std::array<std::uint8_t, 64> secret_{};
};

}  // namespace kelo_shell_test
