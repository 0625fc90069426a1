/*
 * Turns the update server's JSON text into a checked ReleaseManifest, or into an error text naming
 * the part that was wrong. parse_release_manifest reads the top-level members in turn and stops at
 * the first failure; platform_download then picks the entry of the one platform asked for. Both
 * read strings through required_text, which builds on optional_text, so a missing member and a
 * null one are treated alike. The signature is only carried along as text here; nothing is decoded
 * or verified.
 */
#include "release_manifest.hpp"

#include <nlohmann/json.hpp>

#include "https_get.hpp"

namespace kelo_shell::detail {
namespace {

using json = nlohmann::json;

// A member that may be missing or null; any other type than a string is an error.
std::expected<std::optional<std::string>, std::string> optional_text(const json& object, const char* key,
                                                                     const std::string& where) {
    const auto it = object.find(key);
    // Three outcomes reach the caller: an error, an empty optional for "not given", or the string.
    // Test the expected before the optional inside it.
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) return std::unexpected(where + ": \"" + key + "\" is not a text");
    return it->get<std::string>();
}

// An empty string counts as missing: {"version": ""} gives `the release manifest has no
// "version"`.
std::expected<std::string, std::string> required_text(const json& object, const char* key, const std::string& where) {
    auto text = optional_text(object, key, where);
    if (!text) return std::unexpected(text.error());
    if (!*text || (*text)->empty()) return std::unexpected(where + " has no \"" + key + "\"");
    return **text;
}

// An empty optional is no error: a manifest may announce a version without a file for this
// platform, and the caller decides whether that matters. Other platforms' entries are not looked
// at, so a malformed one does not fail the parse.
std::expected<std::optional<ReleaseDownload>, std::string> platform_download(const json& manifest,
                                                                              std::string_view platform) {
    const auto platforms = manifest.find("platforms");
    if (platforms == manifest.end() || platforms->is_null()) return std::nullopt;
    // find() on a JSON value that is not an object returns end(), so without this test an array
    // would pass for a manifest with no entry.
    if (!platforms->is_object()) return std::unexpected(std::string("the release manifest's \"platforms\" is not an object"));
    const auto entry = platforms->find(platform);
    if (entry == platforms->end()) return std::nullopt;
    const std::string where = "the release manifest's entry for " + std::string(platform);
    // A null entry fails here, unlike a null "platforms", which means "no download".
    if (!entry->is_object()) return std::unexpected(where + " is not an object");
    auto url = required_text(*entry, "url", where);
    if (!url) return std::unexpected(url.error());
    if (!is_https_url(*url)) return std::unexpected(where + " is not an https address: " + *url);
    auto signature = required_text(*entry, "signature", where);
    if (!signature) return std::unexpected(signature.error());
    return ReleaseDownload{std::move(*url), std::move(*signature)};
}

}  // namespace

// Chosen at compile time; a port needs its own branch here and the same key in the published
// manifests.
std::string_view platform_key() {
#if defined(__linux__) && defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
    return "linux-aarch64";
#else
#error "no release manifest key for this platform"
#endif
}

std::expected<ReleaseManifest, std::string> parse_release_manifest(std::string_view json_text, std::string_view platform) {
    // The `false` turns parse exceptions off: malformed text yields a discarded value instead,
    // which the next line tests.
    const json manifest = json::parse(json_text, nullptr, false);
    if (manifest.is_discarded()) return std::unexpected(std::string("the release manifest is not valid JSON"));
    if (!manifest.is_object()) return std::unexpected(std::string("the release manifest is not a JSON object"));
    const std::string where = "the release manifest";
    ReleaseManifest out;
    auto version = required_text(manifest, "version", where);
    if (!version) return std::unexpected(version.error());
    // The parser reads *version through a view, so the text is moved out only afterwards.
    auto parsed = parse_release_version(*version);
    if (!parsed) return std::unexpected(where + ": " + parsed.error());
    out.version_text = std::move(*version);
    out.version = std::move(*parsed);
    auto notes = optional_text(manifest, "notes", where);
    if (!notes) return std::unexpected(notes.error());
    out.notes = std::move(*notes);
    auto date = optional_text(manifest, "pub_date", where);
    if (!date) return std::unexpected(date.error());
    out.date = std::move(*date);
    auto download = platform_download(manifest, platform);
    if (!download) return std::unexpected(download.error());
    out.download = std::move(*download);
    return out;
}

}  // namespace kelo_shell::detail
