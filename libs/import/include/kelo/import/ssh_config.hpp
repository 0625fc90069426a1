#pragma once
// Reader of the host blocks of an OpenSSH client configuration.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelo_import {

// One host candidate: one wildcard-free pattern of a Host line with the
// options of its block.
struct ImportedHost {
    std::string alias;
    std::string hostname;                        // the alias when the block has no HostName
    std::optional<std::string> user;
    std::optional<std::string> identity_file;    // the first one, as written ("~/" not expanded)
    std::uint16_t port = 22;

    bool operator==(const ImportedHost&) const = default;
};

// ~/.ssh/config; absent when the home directory is unknown.
std::optional<std::filesystem::path> default_ssh_config_path();

// Candidates in file order. Reads Host, Match, HostName, User, Port and
// IdentityFile; every other line is skipped. Never fails.
std::vector<ImportedHost> parse_ssh_config(std::string_view text);

}  // namespace kelo_import
