#pragma once
// Release versions (MAJOR.MINOR.PATCH, an optional "-" pre-release and an
// optional "+" build note, as semantic versioning writes them) and their order.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kelo_shell::detail {

struct ReleaseVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> prerelease;   // dot-separated identifiers; empty for a final release

    // Precedence: numbers first; a pre-release comes before its final release;
    // build notes are not part of the value.
    friend std::strong_ordering operator<=>(const ReleaseVersion& a, const ReleaseVersion& b);
    friend bool operator==(const ReleaseVersion& a, const ReleaseVersion& b) = default;
};

std::expected<ReleaseVersion, std::string> parse_release_version(std::string_view text);

}  // namespace kelo_shell::detail
