/*
 * Parses version text into three numbers and a list of pre-release identifiers, and orders such
 * values. The parser peels the text from the right: first the build note after '+', then the
 * pre-release after '-', then the numbers. The comparison leans on what the parser lets through:
 * numeric identifiers have no leading zeros, so their length can decide before their digits do. A
 * ReleaseVersion filled in by other means must keep that rule.
 */
#include "release_version.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace kelo_shell::detail {
namespace {

// Keeps empty parts: "1..2" gives "1", "", "2", and an empty text gives one empty part. The
// callers' character tests reject these. The parts are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto end = text.find(sep, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool all_digits(std::string_view s) {
    // all_of is true for an empty range, hence the separate test for emptiness.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Digits without a leading zero (a lone "0" is fine).
bool plain_number(std::string_view s) { return all_digits(s) && (s.size() == 1 || s[0] != '0'); }

// Numeric identifiers rank below alphanumeric ones and compare as numbers;
// without leading zeros, a longer number is the larger one.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool na = all_digits(a), nb = all_digits(b);
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    // "9" against "10" is decided by length, 1 < 2, where a text comparison would put "10" first.
    // Nothing is converted, so identifiers too long for 64 bits compare correctly too.
    if (na && a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering operator<=>(const ReleaseVersion& a, const ReleaseVersion& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
    // Needed before the length rule at the end, which would rank the empty list first and so put
    // 1.0.0 below 1.0.0-rc.
    if (a.prerelease.empty() != b.prerelease.empty())
        return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    const auto n = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < n; ++i)
        if (auto c = compare_identifier(a.prerelease[i], b.prerelease[i]); c != 0) return c;
    // With all shared identifiers equal, the longer list is the later version: 1.0.0-rc comes
    // before 1.0.0-rc.1.
    return a.prerelease.size() <=> b.prerelease.size();
}

std::expected<ReleaseVersion, std::string> parse_release_version(std::string_view text) {
    const auto invalid = [&] { return std::unexpected("\"" + std::string(text) + "\" is not a release version"); };
    // The '+' is looked for before the '-', because a build note may contain hyphens: "1.0.0+a-b"
    // has no pre-release.
    const auto plus = text.find('+');
    if (plus != std::string_view::npos)
        for (auto part : split(text.substr(plus + 1), '.'))
            if (!identifier_chars(part)) return invalid();
    std::string_view rest = text.substr(0, plus);
    ReleaseVersion version;
    // Only the first '-' separates; later ones belong to the identifiers, so "1.0.0-a-b" has the
    // single identifier "a-b".
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        for (auto part : split(rest.substr(dash + 1), '.')) {
            if (!identifier_chars(part) || (all_digits(part) && !plain_number(part))) return invalid();
            version.prerelease.emplace_back(part);
        }
        rest = rest.substr(0, dash);
    }
    const auto numbers = split(rest, '.');
    if (numbers.size() != 3) return invalid();
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto part = numbers[i];
        if (!plain_number(part)) return invalid();
        // plain_number has already ruled out signs and stray characters, so what can still fail is
        // a number above the 64-bit range.
        if (std::from_chars(part.data(), part.data() + part.size(), *fields[i]).ec != std::errc()) return invalid();
    }
    return version;
}

}  // namespace kelo_shell::detail
