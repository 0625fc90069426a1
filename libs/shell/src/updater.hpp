#pragma once
// The self-updater: finds a newer release in the update server's manifest,
// downloads its program file beside the running program, accepts it only when
// its minisign signature verifies against the configured key, and installs it
// by renaming it over the program file.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <kelo/shell/config.hpp>

#include "minisign.hpp"
#include "release_manifest.hpp"
#include "release_version.hpp"
#include "staged_program.hpp"

#include <stop_token>

namespace kelo_shell::detail {

// A release newer than the running program.
struct Release {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
    ReleaseDownload download;
};

struct DownloadEvents {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::size_t chunk_length)> progress;
    std::function<void()> finished;   // the whole file is on disk; its signature is checked next
};

class Updater {
public:
    // Refuses an endpoint that is not https, a public key that does not
    // parse and an installed version that is not a release version.
    // A stop request on `stop` ends a check or a download under way.
    static std::expected<Updater, std::string> create(const UpdaterConfig& config, std::string_view installed_version,
                                                      std::filesystem::path program, std::stop_token stop = {});

    // The manifest's release when it is newer than the installed one, else nothing.
    std::expected<std::optional<Release>, std::string> check(std::chrono::milliseconds timeout) const;
    // The verified program file, staged beside the program; nothing is left
    // behind on a failure.
    std::expected<StagedProgram, std::string> download(const Release& release, const DownloadEvents& events) const;
    std::expected<void, std::string> install(StagedProgram& staged) const { return staged.replace(program_); }

private:
    Updater() = default;

    std::string endpoint_;
    std::string ca_file_;
    MinisignPublicKey key_;
    ReleaseVersion installed_;
    std::filesystem::path program_;
    std::stop_token stop_;
};

}  // namespace kelo_shell::detail
