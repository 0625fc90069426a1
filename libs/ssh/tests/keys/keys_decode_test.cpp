#include <gtest/gtest.h>

#include <libssh/callbacks.h>
#include <sodium.h>

#include <chrono>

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

// DER, as an encrypted PKCS#8 key is built.
std::string der(std::uint8_t tag, const std::string& contents) {
    std::string out(1, static_cast<char>(tag));
    if (contents.size() < 0x80) {
        out += static_cast<char>(contents.size());
    } else {
        out += static_cast<char>(0x82);
        out += static_cast<char>(contents.size() >> 8);
        out += static_cast<char>(contents.size() & 0xff);
    }
    return out + contents;
}
std::string der_integer(std::uint64_t v) {
    std::string bytes;
    do {
        bytes.insert(bytes.begin(), static_cast<char>(v & 0xff));
        v >>= 8;
    } while (v);
    if (static_cast<unsigned char>(bytes[0]) & 0x80) bytes.insert(bytes.begin(), '\0');
    return der(0x02, bytes);
}
std::string armoured_pkcs8(const std::string& info) {
    std::string body(sodium_base64_ENCODED_LEN(info.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(body.data(), body.size(), reinterpret_cast<const unsigned char*>(info.data()), info.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    body.resize(body.size() - 1);
    std::string text = "-----BEGIN ENCRYPTED PRIVATE KEY-----\n";
    for (std::size_t i = 0; i < body.size(); i += 64) text.append(body, i, 64).append("\n");
    return text + "-----END ENCRYPTED PRIVATE KEY-----\n";
}
// An EncryptedPrivateKeyInfo as OpenSSL writes it (PBES2: PBKDF2 with
// HMAC-SHA256, AES-256-CBC), or with a PKCS#12 scheme, asking for `count`
// iterations; its encrypted part is noise.
std::string pkcs8_key(std::uint64_t count, bool pbes2) {
    const std::string oid_pbes2("\x2a\x86\x48\x86\xf7\x0d\x01\x05\x0d", 9);
    const std::string oid_pbkdf2("\x2a\x86\x48\x86\xf7\x0d\x01\x05\x0c", 9);
    const std::string oid_hmac_sha256("\x2a\x86\x48\x86\xf7\x0d\x02\x09", 8);
    const std::string oid_aes256_cbc("\x60\x86\x48\x01\x65\x03\x04\x01\x2a", 9);
    const std::string oid_pkcs12_3des("\x2a\x86\x48\x86\xf7\x0d\x01\x0c\x01\x03", 10);
    const std::string salt = der(0x04, std::string(8, 's'));
    std::string algorithm;
    if (pbes2) {
        const std::string kdf = der(0x30, der(0x06, oid_pbkdf2) +
                                              der(0x30, salt + der_integer(count) +
                                                            der(0x30, der(0x06, oid_hmac_sha256) + der(0x05, ""))));
        const std::string cipher = der(0x30, der(0x06, oid_aes256_cbc) + der(0x04, std::string(16, 'i')));
        algorithm = der(0x30, der(0x06, oid_pbes2) + der(0x30, kdf + cipher));
    } else {
        algorithm = der(0x30, der(0x06, oid_pkcs12_3des) + der(0x30, salt + der_integer(count)));
    }
    return armoured_pkcs8(der(0x30, algorithm + der(0x04, std::string(160, 'x'))));
}

// A PKCS#8 key names its own PBKDF2 iterations: one asking for more than
// any tool writes is refused before the library derives anything.
TEST(DecodePrivate, RefusesPkcs8KeysAskingForTooManyIterations) {
    for (bool pbes2 : {true, false}) {
        for (std::uint64_t count : {10'000'001ull, 0x80000000ull, 0xffffffffffull}) {
            SCOPED_TRACE(std::to_string(count) + (pbes2 ? " PBES2" : " PKCS#12"));
            const auto started = std::chrono::steady_clock::now();
            auto key = keys::decode_private(pkcs8_key(count, pbes2), kPassphrase);
            ASSERT_FALSE(key);
            EXPECT_EQ(key.error().message(),
                      "llave privada inválida: pide " + std::to_string(count) +
                          " iteraciones de PBKDF2 para descifrarse y Kelo acepta hasta 10000000 (OpenSSL usa 2048); "
                          "vuelve a cifrarla con ssh-keygen -p");
            EXPECT_EQ(keys::inspect_private(pkcs8_key(count, pbes2), std::nullopt).error(), key.error());
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        }
        // A usual count reaches the library, which finds the noise undecryptable.
        auto usual = keys::decode_private(pkcs8_key(2048, pbes2), kPassphrase);
        ASSERT_FALSE(usual);
        EXPECT_EQ(usual.error().message().find("iteraciones"), std::string::npos) << usual.error().message();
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
