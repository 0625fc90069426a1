#pragma once
// The user's home directory and "~/" expansion of file paths.

#include <filesystem>
#include <optional>
#include <string_view>

namespace kelo_import {

// $HOME when set and non-empty, else the home directory of the user's passwd
// entry; absent when neither gives one.
std::optional<std::filesystem::path> home_dir();

// "~/rest" becomes the home directory joined with rest. Anything else (a lone
// "~", "~user/...", absolute or relative paths) comes back unchanged, and so
// does "~/..." when the home directory is unknown.
std::filesystem::path expand_home(std::string_view path);

}  // namespace kelo_import
