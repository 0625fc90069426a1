#pragma once
// Directory listings in one entry format and one order, for both panes of
// the file browser: the local disk here, the remote side over SFTP.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kelo/core/records.hpp"
#include "kelo/ssh/connect_error.hpp"

namespace kelo_ssh::sftp {

// Directories first, then by the Unicode lower-cased name compared as code
// points; ties keep the order of the directory read.
void sort_entries(std::vector<kelo_core::FileEntry>& entries);

// "dir/name", without doubling a trailing slash; nothing is normalised.
std::string join_remote(std::string_view dir, std::string_view name);

// The sorted entries of a local directory. Links show their target's size,
// time and permissions; an unreachable target gives a link that is no
// directory and has no metadata.
std::expected<std::vector<kelo_core::FileEntry>, ConnectError> list_local(const std::string& path);

// The text of an operating-system error number as the file commands show it:
// "<description> (os error <n>)".
std::string os_error_text(int err);

}  // namespace kelo_ssh::sftp
