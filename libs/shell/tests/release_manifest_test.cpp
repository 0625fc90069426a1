// Reading the update server's release manifest.
#include <gtest/gtest.h>

#include "release_manifest.hpp"

namespace {

using kelo_shell::detail::parse_release_manifest;

// Has to match a key under "platforms" exactly, since the tests look up their download by this
// text.
constexpr const char* kPlatform = "linux-x86_64";

// Two platforms with different addresses and signatures show that the entry is chosen by name and
// not by position. The signature comes back as the base64 text it was, not decoded.
TEST(ReleaseManifest, ReadsTheReleaseAndThisPlatformsDownload) {
    const auto m = parse_release_manifest(R"({
        "version": "0.3.0", "notes": "Novedades:\n- túneles", "pub_date": "2026-12-01T10:00:00Z",
        "platforms": {
          "darwin-aarch64": {"url": "https://updates.example/kelo.app.tar.gz", "signature": "c2ln"},
          "linux-x86_64": {"url": "https://updates.example/kelo", "signature": "U0lH"}}})",
                                          kPlatform);
    ASSERT_TRUE(m.has_value()) << m.error();
    EXPECT_EQ(m->version_text, "0.3.0");
    // The raw string hands the parser a backslash and an n; the expected text has a real line
    // break, so this also checks that JSON escapes are resolved.
    EXPECT_EQ(m->notes, "Novedades:\n- túneles");
    EXPECT_EQ(m->date, "2026-12-01T10:00:00Z");
    ASSERT_TRUE(m->download.has_value());
    EXPECT_EQ(m->download->url, "https://updates.example/kelo");
    EXPECT_EQ(m->download->signature, "U0lH");
}

TEST(ReleaseManifest, OptionalPartsMayBeMissingOrNull) {
    // The last text has a download for another platform only. That is a valid manifest with no
    // download, not an error, so a caller must check `download` before using it.
    for (const char* text : {R"({"version": "0.3.0"})",
                             R"({"version": "0.3.0", "notes": null, "pub_date": null, "platforms": null})",
                             R"({"version": "0.3.0", "platforms": {"windows-x86_64": {"url": "https://x/k.msi", "signature": "cw=="}}})"}) {
        const auto m = parse_release_manifest(text, kPlatform);
        ASSERT_TRUE(m.has_value()) << text << ": " << m.error();
        // Tests presence and not content: notes that were present but empty would fail here too.
        EXPECT_FALSE(m->notes || m->date || m->download) << text;
    }
}

TEST(ReleaseManifest, MalformedManifestsSayWhatIsWrong) {
    // Each row pairs a manifest with a piece of the error it must give. A missing and an empty
    // version share one message, while a number gets its own. An entry for this platform that is
    // present but incomplete is an error, unlike an absent one in the test above. The http row is
    // otherwise complete, so only its scheme can be the cause.
    const std::pair<const char*, const char*> cases[] = {
        {"", "not valid JSON"},
        {"<html>502 Bad Gateway</html>", "not valid JSON"},
        {R"({"version": "0.3.0",})", "not valid JSON"},
        {R"(["0.3.0"])", "not a JSON object"},
        {R"({"notes": "x"})", "has no \"version\""},
        {R"({"version": ""})", "has no \"version\""},
        {R"({"version": 3})", "\"version\" is not a text"},
        {R"({"version": "latest"})", "\"latest\" is not a release version"},
        {R"({"version": "0.3.0", "notes": ["a"]})", "\"notes\" is not a text"},
        {R"({"version": "0.3.0", "pub_date": 1764583200})", "\"pub_date\" is not a text"},
        {R"({"version": "0.3.0", "platforms": []})", "\"platforms\" is not an object"},
        {R"({"version": "0.3.0", "platforms": {"linux-x86_64": "https://x/kelo"}})", "entry for linux-x86_64 is not an object"},
        {R"({"version": "0.3.0", "platforms": {"linux-x86_64": {"signature": "cw=="}}})", "linux-x86_64 has no \"url\""},
        {R"({"version": "0.3.0", "platforms": {"linux-x86_64": {"url": "https://x/kelo"}}})", "linux-x86_64 has no \"signature\""},
        {R"({"version": "0.3.0", "platforms": {"linux-x86_64": {"url": "http://x/kelo", "signature": "cw=="}}})",
         "is not an https address: http://x/kelo"},
    };
    for (const auto& [text, expected] : cases) {
        const auto m = parse_release_manifest(text, kPlatform);
        // Ends the test on an accepted manifest, as the next line reads error(), which only a
        // failed result has.
        ASSERT_FALSE(m.has_value()) << text;
        EXPECT_NE(m.error().find(expected), std::string::npos) << text << " -> " << m.error();
    }
}

}  // namespace
