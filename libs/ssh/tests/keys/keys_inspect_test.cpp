#include <gtest/gtest.h>

#include <chrono>

#include "kelo/ssh/keys.hpp"
#include "key_fixtures.hpp"

using namespace kelo_ssh;
using namespace kelo_ssh_test;

namespace {

// Every form ssh-keygen writes, with each passphrase. An OpenSSH key is
// described from its public section (an encrypted one even without its
// passphrase, and then without its comment, which is stored encrypted); a PEM
// key must decode and has a passphrase exactly when one was given.
TEST(InspectPrivate, EveryFormWithEachPassphrase) {
    const std::optional<std::string> passphrases[] = {std::nullopt, kPassphrase, kWrongPassphrase};
    for (const auto& f : key_fixtures()) {
        for (const auto& passphrase : passphrases) {
            SCOPED_TRACE(f.name + " with passphrase " + passphrase.value_or("(none)"));
            auto info = keys::inspect_private(f.text, passphrase);
            const bool refused = f.encrypted && (f.openssh_form ? passphrase == kWrongPassphrase : passphrase != kPassphrase);
            if (refused) {
                ASSERT_FALSE(info);
                EXPECT_EQ(info.error(), ConnectError::needs_passphrase());
                continue;
            }
            ASSERT_TRUE(info) << info.error().message();
            EXPECT_EQ(info->pem, f.text);
            const bool has_comment = f.openssh_form && !f.encrypted;
            EXPECT_EQ(info->public_key, has_comment ? f.public_line + " " + f.comment : f.public_line);
            EXPECT_EQ(info->fingerprint, f.fingerprint);
            EXPECT_EQ(info->key_type, f.public_line.substr(0, f.public_line.find(' ')));
            EXPECT_EQ(info->has_passphrase, f.openssh_form ? f.encrypted : passphrase.has_value());
        }
    }
}

TEST(InspectPrivate, TrimsPastedText) {
    const auto& f = fixture("ed25519-openssh");
    const std::string body = f.text.substr(0, f.text.size() - 1);  // without its final line feed
    for (const std::string& pasted : {"\n\n   " + body + "  \n\n", "\t" + body, body + "\r\n", "\u00a0" + body + "\u2003"}) {
        auto info = keys::inspect_private(pasted, std::nullopt);
        ASSERT_TRUE(info) << info.error().message();
        EXPECT_EQ(info->pem, f.text);
    }
    // PEM keys are trimmed the same way before they are decoded.
    const auto& pem = fixture("rsa-pem");
    auto info = keys::inspect_private("  \n" + pem.text + "\n\n", std::nullopt);
    ASSERT_TRUE(info) << info.error().message();
    EXPECT_EQ(info->pem, pem.text);
}

// A key file names its own bcrypt rounds: one asking for more than any real
// tool writes is refused at once, with or without its passphrase, by the
// import and by the decoder a connection uses.
TEST(InspectPrivate, RefusesKeysAskingForTooManyKdfRounds) {
    const auto& f = fixture("ed25519-openssh-enc");
    for (std::uint32_t rounds : {1001u, 0x80000000u, 0xffffffffu}) {
        auto blob = openssh_blob(f.text);
        const auto at = openssh_rounds_offset(blob);
        ASSERT_EQ((std::uint32_t{blob.at(at)} << 24 | blob.at(at + 1) << 16 | blob.at(at + 2) << 8 | blob.at(at + 3)),
                  16u);  // ssh-keygen's default
        for (int i = 0; i < 4; ++i) blob.at(at + i) = static_cast<unsigned char>(rounds >> (24 - 8 * i));
        const auto text = openssh_text(blob);
        const auto started = std::chrono::steady_clock::now();
        for (const std::optional<std::string>& passphrase : {std::optional<std::string>(), std::optional<std::string>(kPassphrase)}) {
            SCOPED_TRACE(std::to_string(rounds) + " rounds, passphrase " + passphrase.value_or("(none)"));
            auto info = keys::inspect_private(text, passphrase);
            ASSERT_FALSE(info);
            EXPECT_EQ(info.error().kind, ConnectError::Kind::InvalidKey);
            EXPECT_EQ(info.error().message(), "llave privada inválida: pide " + std::to_string(rounds) +
                                                  " rondas de bcrypt para descifrarse y Kelo acepta hasta 1000 "
                                                  "(ssh-keygen usa 16); vuelve a cifrarla con ssh-keygen -p -a 100");
            auto key = keys::decode_private(text, passphrase);
            ASSERT_FALSE(key);
            EXPECT_EQ(key.error(), info.error());
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    }
}

TEST(InspectPrivate, TextsThatAreNoPrivateKey) {
    const auto& f = fixture("ecdsa-openssh");
    // Check numbers that differ spoil the private section while the public
    // section still reads.
    auto blob = openssh_blob(f.text);
    blob.at(openssh_check_offset(blob)) ^= 0x01;
    const auto broken_private_part = openssh_text(blob);
    for (const std::string& text : {std::string(), std::string("   \n"), std::string("ssh-ed25519 AAAA yo@pc"),
                                    f.text.substr(0, f.text.size() / 2), f.public_line, broken_private_part}) {
        SCOPED_TRACE(text);
        auto info = keys::inspect_private(text, std::nullopt);
        ASSERT_FALSE(info);
        EXPECT_EQ(info.error().kind, ConnectError::Kind::InvalidKey);
        EXPECT_FALSE(info.error().detail.empty());
    }
}

}  // namespace
