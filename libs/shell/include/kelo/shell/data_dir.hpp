#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelo_shell {

// The per-user application data directory: $XDG_DATA_HOME (when it is an
// absolute path) else ~/.local/share, joined with the application identifier.
// Fails with "unknown path" when no home directory can be determined. Creates
// nothing.
std::expected<std::filesystem::path, std::string> data_dir(std::string_view app_id);

}  // namespace kelo_shell
