#include <gtest/gtest.h>

#include <libssh/callbacks.h>

#include "kelo/ssh/keys.hpp"
#include "key_fixtures.hpp"

using namespace kelo_ssh;
using namespace kelo_ssh_test;

namespace {

using Kind = ConnectError::Kind;

// Every form ssh-keygen writes, without, with the right and with a wrong
// passphrase: a plain key ignores any passphrase, an encrypted one opens only
// with the right one, and what opens is the same key ssh-keygen describes.
TEST(DecodePrivate, EveryFormWithEachPassphrase) {
    const std::optional<std::string> passphrases[] = {std::nullopt, kPassphrase, kWrongPassphrase};
    for (const auto& f : key_fixtures()) {
        for (const auto& passphrase : passphrases) {
            SCOPED_TRACE(f.name + " with passphrase " + passphrase.value_or("(none)"));
            auto key = keys::decode_private(f.text, passphrase);
            const bool opens = !f.encrypted || passphrase == kPassphrase;
            if (!opens) {
                ASSERT_FALSE(key);
                EXPECT_EQ(key.error(), ConnectError::needs_passphrase());
                continue;
            }
            ASSERT_TRUE(key) << key.error().message();
            EXPECT_TRUE(ssh_key_is_private(key->get()));
            EXPECT_EQ(keys::fingerprint(key->get()), f.fingerprint);
            EXPECT_EQ(keys::public_line(key->get(), ""), f.public_line);
        }
    }
}

// Texts that are no private key are invalid, whether or not a passphrase came
// with them, and carry the library's reason.
TEST(DecodePrivate, TextsThatAreNoPrivateKey) {
    const auto& plain = fixture("ed25519-openssh");
    const auto& pem = fixture("rsa-pem");
    const auto& encrypted_pem = fixture("ecdsa-pem-enc");
    std::string bad_base64 = plain.text;
    bad_base64[60] = '*';
    struct Case {
        std::string name, text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"blank", " \n\t\n"},
        {"garbage", "esto no es una llave\n"},
        {"public key line", plain.public_line + " yo@pc\n"},
        {"OpenSSH cut in half", plain.text.substr(0, plain.text.size() / 2)},
        {"OpenSSH without its end line", plain.text.substr(0, plain.text.find("-----END"))},
        {"OpenSSH with a bad base64 character", bad_base64},
        {"PEM cut in half", pem.text.substr(0, pem.text.size() / 2)},
        {"encrypted PEM cut before its body", encrypted_pem.text.substr(0, encrypted_pem.text.find("\n\n") + 2)},
        {"PEM armour around nothing", "-----BEGIN RSA PRIVATE KEY-----\n-----END RSA PRIVATE KEY-----\n"},
    };
    for (const auto& c : cases) {
        for (const std::optional<std::string_view> passphrase : {std::optional<std::string_view>(), std::optional<std::string_view>("x")}) {
            SCOPED_TRACE(c.name + (passphrase ? " with a passphrase" : ""));
            auto key = keys::decode_private(c.text, passphrase);
            ASSERT_FALSE(key);
            EXPECT_EQ(key.error().kind, Kind::InvalidKey);
            EXPECT_FALSE(key.error().detail.empty());
            EXPECT_EQ(key.error().message(), "llave privada inválida: " + key.error().detail);
        }
    }
}

// The reason is read from the library's log during the call; the thread's own
// log settings are put back afterwards.
TEST(DecodePrivate, RestoresTheThreadsLogSettings) {
    const ssh_logging_callback mine = [](int, const char*, const char*, void*) {};
    int userdata = 0;
    for (int level : {SSH_LOG_NOLOG, SSH_LOG_FUNCTIONS}) {
        ssh_set_log_level(level);
        ssh_set_log_callback(mine);
        ssh_set_log_userdata(&userdata);
        ASSERT_FALSE(keys::decode_private("garbage", std::nullopt));
        EXPECT_EQ(ssh_get_log_level(), level);
        EXPECT_EQ(ssh_get_log_callback(), mine);
        EXPECT_EQ(ssh_get_log_userdata(), &userdata);
    }
    ssh_set_log_callback(nullptr);
    ssh_set_log_userdata(nullptr);
    ssh_set_log_level(SSH_LOG_NOLOG);
}

}  // namespace
