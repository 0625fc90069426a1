/*
 * Lists a local directory for display and holds the sorting, path joining and error wording that
 * go with it. list_local reads the names, turns each into an entry with its metadata, and sorts
 * them at the end. An entry whose metadata cannot be read is still listed, with those fields left
 * at their defaults.
 */
#include "kelo/ssh/file_listing.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "kelo/core/mode_string.hpp"
#include "kelo/core/text.hpp"

namespace kelo_ssh::sftp {
namespace {

struct DirClose {
    void operator()(DIR* d) const { closedir(d); }
};

kelo_core::FileEntry local_entry(const std::string& dir, const char* raw_name) {
    kelo_core::FileEntry e;
    e.name = kelo_core::make_valid_utf8(raw_name);
    // Built from the raw bytes, since the name repaired to valid UTF-8 may not match a file on
    // disk.
    std::string path = join_remote(dir, raw_name);
    e.path = kelo_core::make_valid_utf8(path);
    struct stat own {};
    // lstat looks at the link itself and stat below at its target, so a link to a directory is
    // both is_symlink and is_dir. A dangling link keeps only is_symlink.
    e.is_symlink = lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    struct stat followed {};
    if (stat(path.c_str(), &followed) == 0) {
        e.is_dir = S_ISDIR(followed.st_mode);
        e.size = static_cast<std::uint64_t>(followed.st_size);
        if (followed.st_mtim.tv_sec >= 0) e.modified = followed.st_mtim.tv_sec;
        e.permissions = kelo_core::mode_string(followed.st_mode);
    }
    return e;
}

}  // namespace

// For ENOENT this gives "No such file or directory (os error 2)".
std::string os_error_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

void sort_entries(std::vector<kelo_core::FileEntry>& entries) {
    // Keys are computed once: lower-casing is the costly part.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(kelo_core::to_lower(entries[i].name), i);
    // Directories come first, then names without regard to case: b.txt, Docs, A.txt becomes Docs,
    // A.txt, b.txt. Names with equal keys keep their order.
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        bool da = entries[a.second].is_dir, db = entries[b.second].is_dir;
        if (da != db) return da;
        return a.first < b.first;  // byte order of UTF-8 is code-point order
    });
    std::vector<kelo_core::FileEntry> sorted;
    sorted.reserve(entries.size());
    // Moved only now, because the comparison above still reads is_dir from `entries`.
    for (const auto& k : keys) sorted.push_back(std::move(entries[k.second]));
    entries = std::move(sorted);
}

std::string join_remote(std::string_view dir, std::string_view name) {
    std::string out(dir);
    // "/var" and "log" give "/var/log", "/" and "etc" give "/etc", and an empty dir gives "/name".
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

std::expected<std::vector<kelo_core::FileEntry>, ConnectError> list_local(const std::string& path) {
    std::unique_ptr<DIR, DirClose> dir(opendir(path.c_str()));
    if (!dir)
        return std::unexpected(
            ConnectError::files("no se pudo abrir " + kelo_core::make_valid_utf8(path) + ": " + os_error_text(errno)));
    std::vector<kelo_core::FileEntry> entries;
    while (dirent* d = readdir(dir.get())) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        entries.push_back(local_entry(path, d->d_name));
    }
    sort_entries(entries);
    return entries;
}

}  // namespace kelo_ssh::sftp
