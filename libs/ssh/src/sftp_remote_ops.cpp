/*
 * Creates, renames and deletes on the server over the session's first channel, turning a refusal
 * into a ConnectError. Deleting a folder works depth first, as rmdir takes only an empty one. The
 * first failure ends the work, and what was deleted by then stays deleted.
 */
#include "kelo/ssh/sftp.hpp"

#include "sftp_walk.hpp"

#include <string>

namespace kelo_ssh::sftp {

std::expected<void, ConnectError> Sftp::mkdir(const std::string& path) const {
    if (auto made = session().mkdir(path); !made) return std::unexpected(files_err("no se pudo crear " + path, made.error()));
    return {};
}

std::expected<void, ConnectError> Sftp::rename(const std::string& from, const std::string& to) const {
    if (auto moved = session().rename(from, to); !moved)
        return std::unexpected(files_err("no se pudo renombrar " + from, moved.error()));
    return {};
}

std::expected<void, ConnectError> Sftp::remove(const std::string& path, bool is_dir) const {
    return remove_below(path, is_dir, 0);
}

std::expected<void, ConnectError> Sftp::remove_below(const std::string& path, bool is_dir, std::size_t depth) const {
    if (!is_dir) {
        if (auto removed = session().remove(path); !removed)
            return std::unexpected(files_err("no se pudo borrar " + path, removed.error()));
        return {};
    }
    // Checked before listing, so recursion stays bounded however deep the server's tree is. Files
    // and links at that depth are still deleted; a folder there stops the whole removal.
    if (depth >= detail::kMaxDepth)
        return std::unexpected(ConnectError::files("no se pudo borrar " + path + ": más de " +
                                                   std::to_string(detail::kMaxDepth) + " niveles de carpetas"));
    auto children = list(path);
    if (!children) return std::unexpected(children.error());
    for (const auto& child : *children) {
        // This test must come before is_dir is used: list marks a link to a folder as a folder,
        // and recursing into it would empty the target.
        if (child.is_symlink) {
            // The link goes, never what it points to.
            if (auto removed = session().remove(child.path); !removed)
                return std::unexpected(files_err("no se pudo borrar", removed.error()));
        } else if (auto removed = remove_below(child.path, child.is_dir, depth + 1); !removed) {
            return removed;
        }
    }
    if (auto removed = session().rmdir(path); !removed)
        return std::unexpected(files_err("no se pudo borrar " + path, removed.error()));
    return {};
}

}  // namespace kelo_ssh::sftp
