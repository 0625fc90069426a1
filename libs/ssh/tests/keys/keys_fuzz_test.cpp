#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "kelo/ssh/keys.hpp"
#include "key_fixtures.hpp"

using namespace kelo_ssh;
using namespace kelo_ssh_test;

namespace {

// Damage to the binary container of an OpenSSH key: lengths, counts and names
// that lie, and cut-off data. Reaches deeper than damage to the base64 text.
std::string mutate_container(const std::string& text, std::mt19937& rng) {
    auto blob = openssh_blob(text);
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < edits && !blob.empty(); ++i) {
        const std::size_t at = rng() % blob.size();
        switch (rng() % 4) {
            case 0: blob[at] = static_cast<unsigned char>(rng()); break;
            case 1:  // a length field that points far beyond the data, or just past it
                for (std::size_t j = at; j < at + 4 && j < blob.size(); ++j) blob[j] = rng() % 2 ? 0xff : 0x00;
                break;
            case 2: blob[at] ^= static_cast<unsigned char>(1u << (rng() % 8)); break;
            default: blob.resize(at); break;
        }
    }
    return openssh_text(blob);
}

// Damage to the text: changed, removed, repeated and foreign bytes.
std::string mutate_text(std::string text, std::mt19937& rng) {
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < edits && !text.empty(); ++i) {
        const std::size_t at = rng() % text.size();
        const std::size_t len = std::min<std::size_t>(rng() % 64, text.size() - at);
        switch (rng() % 5) {
            case 0: text[at] = static_cast<char>(rng()); break;
            case 1: text.erase(at, len); break;
            case 2: text.insert(at, text.substr(at, len)); break;
            case 3: text.insert(at, 1, "\0\n\r=-\xff"[rng() % 6]); break;
            default: text.resize(at); break;
        }
    }
    return text;
}

TEST(KeyCodecFuzz, DamagedKeysAreReportedNotFatal) {
    // Fixed seed: a failure reproduces.
    std::mt19937 rng(0x6b656c6f);
    const auto& fixtures = key_fixtures();
    // KELO_FUZZ_ROUNDS asks for a longer run by hand.
    const char* rounds_env = std::getenv("KELO_FUZZ_ROUNDS");
    const int kRounds = rounds_env ? std::atoi(rounds_env) : 3000;
    int opened = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto& f = fixtures[rng() % fixtures.size()];
        const std::string text = f.openssh_form && rng() % 2 ? mutate_container(f.text, rng) : mutate_text(f.text, rng);
        // A damaged key-derivation cost could make one decryption run for
        // hours, so encrypted keys get no passphrase here.
        const std::optional<std::string_view> passphrase =
            !f.encrypted && rng() % 3 == 0 ? std::optional<std::string_view>(kPassphrase) : std::nullopt;
        SCOPED_TRACE("round " + std::to_string(round) + " from " + f.name);

        auto key = keys::decode_private(text, passphrase);
        if (key) {
            ++opened;
            EXPECT_TRUE(keys::fingerprint(key->get()));
        } else {
            EXPECT_TRUE(key.error().kind == ConnectError::Kind::InvalidKey ||
                        key.error().kind == ConnectError::Kind::NeedsPassphrase);
        }
        auto info = keys::inspect_private(text, passphrase);
        if (info) {
            EXPECT_TRUE(info->fingerprint.starts_with("SHA256:"));
            EXPECT_EQ(info->public_key.substr(0, info->key_type.size()), info->key_type);
        } else {
            EXPECT_TRUE(info.error().kind == ConnectError::Kind::InvalidKey ||
                        info.error().kind == ConnectError::Kind::NeedsPassphrase);
        }
    }
    // Damage outside the key material (comments, padding, headers) still
    // opens: the loop went past the first checks.
    EXPECT_GT(opened, 0);
    EXPECT_LT(opened, kRounds);
}

}  // namespace
