#pragma once
// The local pane of the file browser: path helpers and the four commands that
// read or change the user's own disk.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kelo/core/records.hpp"
#include "kelo/desktop/error.hpp"

namespace kelo_desktop_lib::cmd_files {

template <class T>
using CmdResult = std::expected<T, error::CommandError>;

CmdResult<std::string> local_home();
std::string local_join(std::string dir, std::string name);
std::optional<std::string> local_parent(std::string path);
CmdResult<std::vector<kelo_core::FileEntry>> local_list(std::string path);
CmdResult<void> local_mkdir(std::string path);
CmdResult<void> local_rename(std::string from, std::string to);
CmdResult<void> local_remove(std::string path, bool is_dir);

}  // namespace kelo_desktop_lib::cmd_files
