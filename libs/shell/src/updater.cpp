/*
 * Joins the manifest reader, the HTTPS transfer, the signature check and the staged file into one
 * update path. create validates the settings once; check then yields a Release, download turns
 * that into a verified StagedProgram, and install renames it over the program. The calls keep no
 * record of each other: the Release and the StagedProgram travel through the caller.
 */
#include "updater.hpp"

#include "https_get.hpp"

namespace kelo_shell::detail {
namespace {

// A download that connects, or receives nothing, for this long is given up
// (the page waits for it to end before it can check again); a slow but moving
// one goes on.
constexpr std::chrono::seconds kDownloadStallTimeout{60};

}  // namespace

std::expected<Updater, std::string> Updater::create(const UpdaterConfig& config, std::string_view installed_version,
                                                    std::filesystem::path program, std::stop_token stop) {
    if (!is_https_url(config.endpoint))
        return std::unexpected("the update endpoint must be an https address: \"" + config.endpoint + "\"");
    auto key = parse_minisign_public_key(config.public_key);
    if (!key) return std::unexpected("the updater's " + key.error());
    auto installed = parse_release_version(installed_version);
    if (!installed) return std::unexpected("the installed version " + installed.error());
    // Built only after every setting has parsed, so an Updater handed out has a usable key and
    // installed version.
    Updater updater;
    updater.endpoint_ = config.endpoint;
    updater.ca_file_ = config.ca_file;
    updater.key_ = *key;
    updater.installed_ = std::move(*installed);
    updater.program_ = std::move(program);
    updater.stop_ = std::move(stop);
    return updater;
}

std::expected<std::optional<Release>, std::string> Updater::check(std::chrono::milliseconds timeout) const {
    auto text = https_get_text(endpoint_, {.ca_file = ca_file_, .timeout = timeout, .stop = stop_});
    if (!text) return std::unexpected(text.error());
    auto manifest = parse_release_manifest(*text, platform_key());
    if (!manifest) return std::unexpected(manifest.error());
    // With 0.3.0 installed, a manifest for 0.3.0 or 0.3.0-rc.1 gives nothing. This comes before
    // the download test, so a manifest without a file for this platform is an error only when its
    // version is newer.
    if (manifest->version <= installed_) return std::nullopt;
    if (!manifest->download)
        return std::unexpected("the release manifest has no download for " + std::string(platform_key()));
    return Release{std::move(manifest->version_text), std::move(manifest->notes), std::move(manifest->date),
                   std::move(*manifest->download)};
}

std::expected<StagedProgram, std::string> Updater::download(const Release& release, const DownloadEvents& events) const {
    // Parsed before a file is created or a connection made, so a malformed signature costs no
    // download.
    auto signature = parse_minisign_signature(release.download.signature);
    if (!signature) return std::unexpected(signature.error());
    auto staged = StagedProgram::create_beside(program_);
    if (!staged) return std::unexpected(staged.error());
    auto fetched = https_get(release.download.url, {.ca_file = ca_file_, .stall_timeout = kDownloadStallTimeout, .stop = stop_},
                             {.started = events.started,
                              .chunk = [&](std::span<const char> chunk) {
                                  // A failed write goes back to https_get as the chunk's result,
                                  // and progress counts only bytes that were written.
                                  auto written = staged->append(chunk);
                                  if (written) events.progress(chunk.size());
                                  return written;
                              }});
    // This return and the one after verification destroy `staged`, which deletes the file.
    if (!fetched) return std::unexpected(fetched.error());
    // Sent before the verification, so a listener must wait for the call's result to know whether
    // the update was accepted.
    events.finished();
    // Reads through the descriptor the chunks were written to, not by opening the path again.
    if (auto verified = verify_minisign(staged->fd(), *signature, key_); !verified)
        return std::unexpected(verified.error());
    return std::move(*staged);
}

}  // namespace kelo_shell::detail
