/*
 * Does the local pane's work on the user's disk with POSIX calls and std::filesystem. The join and
 * parent helpers handle text alone and touch no disk. The commands that take a path refuse one
 * with a NUL first, then turn a system failure into a command error.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <initializer_list>
#include <string_view>

#include "commands/files/cmd_files.hpp"
#include "kelo/core/text.hpp"
#include "kelo/import/home.hpp"
#include "kelo/ssh/file_listing.hpp"

namespace kelo_desktop_lib::cmd_files {
namespace {

using error::CommandError;

// The system call has already run when its result is passed in, so errno is read before anything
// else can overwrite it.
CmdResult<void> from_errno_if(bool failed) {
    if (failed) return std::unexpected(CommandError::from_errno(errno));
    return {};
}

// A path with a NUL would reach the system cut short, naming another file.
CmdResult<void> refuse_nul(std::initializer_list<std::string_view> paths) {
    for (auto path : paths)
        if (error::has_nul(path)) return std::unexpected(CommandError::from_errno(EINVAL));
    return {};
}

}  // namespace

CmdResult<std::string> local_home() {
    auto home = kelo_import::home_dir();
    if (!home) return std::unexpected(CommandError::not_found("No se encontró la carpeta personal"));
    return kelo_core::make_valid_utf8(home->string());
}

// An absolute name replaces dir. "/" and "etc" give "/etc" without a second slash, and an empty
// dir leaves the name relative.
std::string local_join(std::string dir, std::string name) {
    if (name.starts_with('/')) return name;
    if (!dir.empty() && !dir.ends_with('/')) dir += '/';
    return dir + name;
}

// Works on the text: "/home//ana/" gives "/home", "docs" gives an empty string, and "/" has no
// parent.
std::optional<std::string> local_parent(std::string path) {
    if (path.empty()) return std::nullopt;
    const bool absolute = path.front() == '/';
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t end = path.find('/', i);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(i, end - i);
        // Repeated slashes count as one; "." counts only as the first component.
        if (!part.empty() && (part != "." || (parts.empty() && !absolute && i == 0))) parts.push_back(part);
        i = end + 1;
    }
    if (parts.empty()) return std::nullopt;  // the root itself, or only "."-free slashes
    parts.pop_back();
    std::string out = absolute ? "/" : "";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out += parts[k];
    }
    return out;
}

CmdResult<std::vector<kelo_core::FileEntry>> local_list(std::string path) {
    if (auto r = refuse_nul({path}); !r) return std::unexpected(r.error());
    auto list = kelo_ssh::sftp::list_local(path);
    if (!list) return std::unexpected(CommandError::from_connect(list.error()));
    return std::move(*list);
}

CmdResult<void> local_mkdir(std::string path) {
    if (auto r = refuse_nul({path}); !r) return r;
    // The process umask narrows the mode, and an existing path or a missing parent is an error.
    return from_errno_if(mkdir(path.c_str(), 0777) != 0);
}

CmdResult<void> local_rename(std::string from, std::string to) {
    if (auto r = refuse_nul({from, to}); !r) return r;
    // POSIX rename replaces an existing file at the target without asking.
    return from_errno_if(std::rename(from.c_str(), to.c_str()) != 0);
}

CmdResult<void> local_remove(std::string path, bool is_dir) {
    if (auto r = refuse_nul({path}); !r) return r;
    if (!is_dir) return from_errno_if(unlink(path.c_str()) != 0);
    struct stat own {};
    // lstat looks at the path itself, so a link to a directory is seen as a link and its target is
    // left alone.
    if (lstat(path.c_str(), &own) != 0) return from_errno_if(true);
    // A link is removed as a link; anything else must be a directory.
    if (S_ISLNK(own.st_mode)) return from_errno_if(unlink(path.c_str()) != 0);
    if (!S_ISDIR(own.st_mode)) return std::unexpected(CommandError::from_errno(ENOTDIR));
    std::error_code ec;
    // A failure midway can leave the tree partly removed.
    std::filesystem::remove_all(path, ec);  // never follows links inside
    if (ec) return std::unexpected(CommandError::from_io(ec));
    return {};
}

}  // namespace kelo_desktop_lib::cmd_files
