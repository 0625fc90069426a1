// Which release is newer: the order the updater uses to decide on an update.
#include <gtest/gtest.h>

#include "release_version.hpp"

namespace {

using kelo_shell::detail::parse_release_version;
using kelo_shell::detail::ReleaseVersion;

ReleaseVersion version(const char* text) {
    auto v = parse_release_version(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(ReleaseVersion{});
}

TEST(ReleaseVersion, NewerReleasesCompareGreater) {
    const std::pair<const char*, const char*> older_newer[] = {
        {"0.2.0", "0.2.1"},
        {"0.2.9", "0.10.0"},                 // numbers, not text
        {"0.9.9", "1.0.0"},
        {"1.10.0", "2.0.0"},
        {"0.3.0-rc.1", "0.3.0"},             // a pre-release comes before its release
        {"0.2.0", "0.3.0-rc.1"},             // ... and after the release before it
        {"1.0.0-alpha", "1.0.0-alpha.1"},    // more identifiers win when the rest is equal
        {"1.0.0-alpha.1", "1.0.0-alpha.beta"},  // numeric identifiers rank below words
        {"1.0.0-beta.2", "1.0.0-beta.11"},   // numeric identifiers compare as numbers
        {"1.0.0-beta.11", "1.0.0-rc.1"},
        {"1.0.0-9", "1.0.0-10"},
    };
    for (const auto& [older, newer] : older_newer) {
        EXPECT_LT(version(older), version(newer)) << older << " < " << newer;
        EXPECT_GT(version(newer), version(older)) << newer << " > " << older;
    }
}

TEST(ReleaseVersion, BuildNotesDoNotMakeAReleaseNewer) {
    EXPECT_EQ(version("0.2.0+linux.7") <=> version("0.2.0"), std::strong_ordering::equal);
    EXPECT_EQ(version("0.3.0-rc.1+b5") <=> version("0.3.0-rc.1"), std::strong_ordering::equal);
}

TEST(ReleaseVersion, MalformedTextsAreRefused) {
    for (const char* text : {"", "0.2", "0.2.0.1", "v0.2.0", " 0.2.0", "0.2.0 ", "00.2.0", "0.02.0", "0.2.x", "0..0",
                             "0.2.0-", "0.2.0-rc..1", "0.2.0-01", "0.2.0-rc_1", "0.2.0+", "0.2.0+a..b",
                             "18446744073709551616.0.0", "-1.0.0"}) {
        const auto v = parse_release_version(text);
        ASSERT_FALSE(v.has_value()) << '"' << text << '"';
        EXPECT_NE(v.error().find("is not a release version"), std::string::npos) << v.error();
    }
}

}  // namespace
