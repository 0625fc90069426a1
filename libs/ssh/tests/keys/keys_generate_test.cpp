#include <gtest/gtest.h>

#include <regex>

#include "kelo/ssh/keys.hpp"
#include "kelo/test/temp_dir.hpp"
#include "key_fixtures.hpp"

using namespace kelo_ssh;
using namespace kelo_ssh_test;

namespace {

// OpenSSH reads the written key back to the same public line and
// fingerprint, and so do our own decoder and inspector.
TEST(GenerateEd25519, OpenSshAndOurDecoderReadItBack) {
    kelo_test::TempDir dir("kelo-keys");
    for (const std::string comment : {"mi-portátil@kelo", "@kelo", "a-much-longer-comment-that-changes-the-padding@kelo", ""}) {
        SCOPED_TRACE(comment);
        auto info = keys::generate_ed25519(comment);
        ASSERT_TRUE(info) << info.error().message();
        EXPECT_EQ(info->key_type, "ssh-ed25519");
        EXPECT_FALSE(info->has_passphrase);
        if (comment.empty())
            EXPECT_TRUE(std::regex_match(info->public_key, std::regex("ssh-ed25519 [A-Za-z0-9+/]+=*")));
        else
            EXPECT_TRUE(std::regex_match(info->public_key, std::regex("ssh-ed25519 [A-Za-z0-9+/]+=* " + comment)));
        EXPECT_TRUE(std::regex_match(info->fingerprint, std::regex("SHA256:[A-Za-z0-9+/]{43}")));

        const auto path = dir.path() / "id_ed25519";
        write_private_file(path, info->pem);
        const auto read_back = run("ssh-keygen -y -f '" + path.string() + "'");
        ASSERT_EQ(read_back.status, 0);
        EXPECT_EQ(read_back.out, info->public_key);
        const auto listing = run("ssh-keygen -E sha256 -lf '" + path.string() + "'").out;
        EXPECT_EQ(listing.substr(0, listing.find(' ', 4)), "256 " + info->fingerprint);

        auto key = keys::decode_private(info->pem, std::nullopt);
        ASSERT_TRUE(key) << key.error().message();
        EXPECT_EQ(keys::public_line(key->get(), comment), info->public_key);
        auto inspected = keys::inspect_private(info->pem, std::nullopt);
        ASSERT_TRUE(inspected) << inspected.error().message();
        EXPECT_EQ(inspected->pem, info->pem);
        EXPECT_EQ(inspected->public_key, info->public_key);
        EXPECT_EQ(inspected->fingerprint, info->fingerprint);
    }
}

// OpenSSH's own layout: 70-column body lines between the armour lines.
TEST(GenerateEd25519, WritesTheOpenSshArmour) {
    auto info = keys::generate_ed25519("x@kelo");
    ASSERT_TRUE(info);
    EXPECT_TRUE(std::regex_match(info->pem, std::regex("-----BEGIN OPENSSH PRIVATE KEY-----\n"
                                                       "([A-Za-z0-9+/]{70}\n)+[A-Za-z0-9+/]{1,70}={0,2}\n"
                                                       "-----END OPENSSH PRIVATE KEY-----\n")));
}

TEST(GenerateEd25519, TwoKeysDiffer) {
    auto a = keys::generate_ed25519("a@kelo");
    auto b = keys::generate_ed25519("a@kelo");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->public_key, b->public_key);
    EXPECT_NE(a->pem, b->pem);
}

}  // namespace
