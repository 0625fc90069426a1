#pragma once
// The release manifest the update server publishes:
//   {"version": "0.3.0", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<Base64 of the .minisig file>"}}}
// "notes", "pub_date" and "platforms" may be missing or null.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "release_version.hpp"

namespace kelo_shell::detail {

// The program file of one platform and its minisign signature.
struct ReleaseDownload {
    std::string url;         // https only
    std::string signature;   // Base64 of the signature file's text
};

struct ReleaseManifest {
    std::string version_text;
    ReleaseVersion version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::optional<ReleaseDownload> download;   // this platform's entry, when the manifest has one
};

// The manifest's key for the platform this program was built for.
std::string_view platform_key();

std::expected<ReleaseManifest, std::string> parse_release_manifest(std::string_view json_text, std::string_view platform);

}  // namespace kelo_shell::detail
