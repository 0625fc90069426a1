/*
 * Makes Ed25519 keys and minisign texts with libsodium. The constructor starts the library and
 * fills the key pair and id, which the const methods then only read, so one key can sign many
 * contents. A signature text needs two signatures in order: the first covers the content or its
 * hash, the second covers the first one joined to the trusted comment.
 */
#include "support/minisign_signer.hpp"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace kelo_shell_test {
namespace {

std::string bytes_of(const std::uint8_t* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

std::string sign(std::string_view message, const std::array<std::uint8_t, 64>& secret) {
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const std::uint8_t*>(message.data()), message.size(),
                         secret.data());
    return bytes_of(signature.data(), signature.size());
}

}  // namespace

std::string base64(std::string_view bytes) {
    std::vector<char> out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts a closing NUL, and building the string from the char pointer stops
    // there: 3 bytes give a 5-char buffer and a 4-char result.
    return out.data();
}

TestSigningKey::TestSigningKey() {
    // A repeated start returns 1, so only a negative value is a failure and a test can make
    // several keys.
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
    crypto_sign_keypair(public_.data(), secret_.data());
    randombytes_buf(id.data(), id.size());
}

std::string TestSigningKey::public_key_setting() const {
    const std::string key_line = base64("Ed" + bytes_of(id.data(), id.size()) + bytes_of(public_.data(), public_.size()));
    return base64("untrusted comment: minisign public key of the test\n" + key_line + "\n");
}

std::string TestSigningKey::signature_file(std::string_view content, bool prehashed, std::string_view trusted_comment) const {
    std::string message(content);
    if (prehashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const std::uint8_t*>(content.data()), content.size(),
                           nullptr, 0);
        message = bytes_of(hash.data(), hash.size());
    }
    const std::string signature = sign(message, secret_);
    // Signs the raw 64 signature bytes followed by the comment's text alone, without the "trusted
    // comment: " label or the line feed.
    const std::string global = sign(signature + std::string(trusted_comment), secret_);
    return "untrusted comment: signature from the test\n" +
           base64((prehashed ? "ED" : "Ed") + bytes_of(id.data(), id.size()) + signature) + "\ntrusted comment: " +
           std::string(trusted_comment) + "\n" + base64(global) + "\n";
}

std::string TestSigningKey::signature_setting(std::string_view content, bool prehashed) const {
    return base64(signature_file(content, prehashed));
}

}  // namespace kelo_shell_test
