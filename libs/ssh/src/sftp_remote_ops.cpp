#include "kelo/ssh/sftp.hpp"

namespace kelo_ssh::sftp {

std::expected<void, ConnectError> Sftp::mkdir(const std::string& path) const {
    if (auto made = session_.mkdir(path); !made) return std::unexpected(files_err("no se pudo crear " + path, made.error()));
    return {};
}

std::expected<void, ConnectError> Sftp::rename(const std::string& from, const std::string& to) const {
    if (auto moved = session_.rename(from, to); !moved)
        return std::unexpected(files_err("no se pudo renombrar " + from, moved.error()));
    return {};
}

std::expected<void, ConnectError> Sftp::remove(const std::string& path, bool is_dir) const {
    if (!is_dir) {
        if (auto removed = session_.remove(path); !removed)
            return std::unexpected(files_err("no se pudo borrar " + path, removed.error()));
        return {};
    }
    auto children = list(path);
    if (!children) return std::unexpected(children.error());
    for (const auto& child : *children) {
        if (child.is_symlink) {
            // The link goes, never what it points to.
            if (auto removed = session_.remove(child.path); !removed)
                return std::unexpected(files_err("no se pudo borrar", removed.error()));
        } else if (auto removed = remove(child.path, child.is_dir); !removed) {
            return removed;
        }
    }
    if (auto removed = session_.rmdir(path); !removed)
        return std::unexpected(files_err("no se pudo borrar " + path, removed.error()));
    return {};
}

}  // namespace kelo_ssh::sftp
