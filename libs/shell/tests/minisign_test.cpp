// Checking a file against a minisign signature and the configured public key.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <kelo/core/unique_fd.hpp>
#include <kelo/test/temp_dir.hpp>

#include "minisign.hpp"
#include "support/https_test_server.hpp"
#include "support/minisign_signer.hpp"

namespace {

using kelo_shell::detail::parse_minisign_public_key;
using kelo_shell::detail::parse_minisign_signature;
using kelo_shell::detail::verify_minisign;
using kelo_shell_test::base64;
using kelo_test::TempDir;
using kelo_shell_test::TestSigningKey;

// Larger than one read block, so hashing and reading go round more than once.
std::string program_bytes() {
    // 200 * 1024 + 17 = 204817 is odd, so reading in blocks of an even size ends with a partial
    // one.
    std::string content(200 * 1024 + 17, '\0');
    // The low byte of i * 131 repeats every 256 bytes; i >> 9 changes it per 512, so byte 0 is 0
    // and byte 512 is 1. Blocks read twice or in the wrong order then change the content.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) ^ (i >> 9));
    return content;
}

// GoogleTest builds a new fixture for each test, so the folder and key objects are not shared
// between tests. Within a test, each verdict() call overwrites the same "download" file.
struct Minisign : ::testing::Test {
    TempDir dir;
    TestSigningKey key;
    const std::string content = program_bytes();

    // The verdict on `file_content` for the signature file text `signature_file`.
    std::expected<void, std::string> verdict(const std::string& file_content, const std::string& signature_file,
                                             const TestSigningKey& trusted) {
        // write_file has closed its stream when it returns, so the descriptor opened next sees the
        // whole content.
        const auto path = dir.path() / "download";
        kelo_shell_test::write_file(path, file_content);
        const kelo_core::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        auto public_key = parse_minisign_public_key(trusted.public_key_setting());
        EXPECT_TRUE(public_key.has_value());
        // The signature file goes in as one base64 text, on top of the base64 inside its own
        // lines.
        auto signature = parse_minisign_signature(base64(signature_file));
        // A text that does not parse and a signature that does not verify come back through the
        // same error, so the forgery table can mix both kinds.
        if (!signature) return std::unexpected(signature.error());
        return verify_minisign(fd.get(), *signature, *public_key);
    }
};

TEST_F(Minisign, BothSignatureFormsVerify) {
    for (const bool prehashed : {true, false}) {
        auto ok = verdict(content, key.signature_file(content, prehashed), key);
        EXPECT_TRUE(ok.has_value()) << "prehashed " << prehashed << ": " << ok.error();
    }
    // An empty file gives end of file on the first read; the signature over zero bytes must still
    // verify.
    auto empty = verdict("", key.signature_file("", true), key);
    EXPECT_TRUE(empty.has_value()) << empty.error();
}

TEST_F(Minisign, ForgeriesAreRefusedWithASignatureText) {
    TestSigningKey other;
    std::string flipped = content;
    // Flips the lowest bit of byte 102408 and keeps the length, so a check of only the size, the
    // start or the end would miss it.
    flipped[flipped.size() / 2] ^= 1;
    // The same key id on another key: the signature itself must fail.
    TestSigningKey impostor;
    // Without the copied id this case would only repeat the one signed by `other`.
    impostor.id = key.id;
    auto forged_comment = key.signature_file(content, true);
    // Both texts have 9 characters, so the line keeps its length. If the signer's comment had no
    // "file:kelo", replace() would throw and fail the test.
    forged_comment.replace(forged_comment.find("file:kelo"), 9, "file:evil");

    // Each row is checked against `key`. The unknown algorithm row decodes to 2 + 72 = 74 bytes
    // and 64 bytes, the lengths minisign uses, so it cannot be refused for its size.
    const struct {
        const char* what;
        std::string file;
        std::string signature;
    } cases[] = {
        {"one changed bit (prehashed)", flipped, key.signature_file(content, true)},
        {"one changed bit (legacy)", flipped, key.signature_file(content, false)},
        {"a cut-off file", content.substr(0, content.size() - 1), key.signature_file(content, true)},
        {"signed by another key", content, other.signature_file(content, true)},
        {"another key with our key id", content, impostor.signature_file(content, true)},
        {"an altered trusted comment", content, forged_comment},
        {"not four lines", content, "untrusted comment: x\n"},
        {"an unknown algorithm", content,
         "untrusted comment: x\n" + base64("Ex" + std::string(72, '\0')) + "\ntrusted comment: t\n" +
             base64(std::string(64, '\0')) + "\n"},
    };
    for (const auto& c : cases) {
        auto result = verdict(c.file, c.signature, key);
        // Must stop here on a success, because error() may only be read from a failed result.
        ASSERT_FALSE(result.has_value()) << c.what;
        EXPECT_NE(result.error().find("signature"), std::string::npos) << c.what << ": " << result.error();
    }
}

TEST_F(Minisign, MalformedPublicKeysAreRefused) {
    // A key line holds 2 letters, an 8-byte id and a 32-byte key, 42 bytes in all. "Ed" with 39
    // bytes is one short, "Sc" with 40 has the right length but the wrong letters, and the last
    // row spoils only the comment line.
    for (const std::string& setting : {std::string(""), std::string("not base64!"), base64("untrusted comment: k\n"),
                                       base64("untrusted comment: k\n" + base64("Ed" + std::string(39, 'k')) + "\n"),
                                       base64("untrusted comment: k\n" + base64("Sc" + std::string(40, 'k')) + "\n"),
                                       base64("comment: k\n" + base64("Ed" + std::string(40, 'k')) + "\n")}) {
        auto parsed = parse_minisign_public_key(setting);
        ASSERT_FALSE(parsed.has_value()) << setting;
        EXPECT_TRUE(parsed.error().starts_with("invalid minisign public key: ")) << parsed.error();
    }
    // The text may be wrapped, and its lines may end in CR LF.
    std::string wrapped = key.public_key_setting();
    // Position 40 lies inside the base64 text, so the decoder has to skip the line break rather
    // than trim it off an end.
    wrapped.insert(40, "\n");
    EXPECT_TRUE(parse_minisign_public_key(wrapped).has_value());
    // The 40 filler bytes show that parsing checks the form of a key and not whether it is a
    // usable one.
    EXPECT_TRUE(parse_minisign_public_key(base64("untrusted comment: k\r\n" + base64("Ed" + std::string(40, 'k')) + "\r\n")));
}

}  // namespace
