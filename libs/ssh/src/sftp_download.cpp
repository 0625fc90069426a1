// Remote to local: a file, or a folder with everything below it (links to
// folders followed), into a local folder.

#include "kelo/core/unique_fd.hpp"
#include "sftp_transfer.hpp"
#include "sftp_walk.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace kelo_ssh::sftp {

namespace {

namespace fs = std::filesystem;

using detail::last_error;
using detail::plain_name;
using detail::RemoteWalk;
using detail::shown;

// The text after the last "/" of the remote path, trailing slashes ignored;
// "descarga" when nothing is left. "." and ".." would name the local folder
// itself or its parent, so they become "descarga" too.
std::string download_name(std::string_view remote) {
    while (!remote.empty() && remote.back() == '/') remote.remove_suffix(1);
    auto slash = remote.rfind('/');
    std::string_view name = slash == std::string_view::npos ? remote : remote.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return "descarga";
    return std::string(name);
}

ConnectError too_deep(const std::string& remote) {
    return ConnectError::files("no se pudo abrir " + remote + ": más de " + std::to_string(detail::kMaxDepth) +
                               " niveles de carpetas");
}

}  // namespace

std::uint64_t Sftp::remote_size(const std::string& path, bool is_dir) const {
    if (!is_dir) {
        auto attrs = session_.stat(path);
        return attrs ? attrs->size.value_or(0) : 0;
    }
    RemoteWalk walk;
    if (walk.enter(session_, path, {}, false) != RemoteWalk::Step::Enter) return 0;
    return size_below(path, walk);
}

std::uint64_t Sftp::size_below(const std::string& path, RemoteWalk& walk) const {
    auto entries = list(path);
    if (!entries) return 0;
    std::uint64_t total = 0;
    for (const auto& e : *entries) {
        if (e.is_dir) {
            if (walk.enter(session_, e.path, e.name, e.is_symlink) != RemoteWalk::Step::Enter) continue;
            total += size_below(e.path, walk);
            walk.leave();
        } else if (!e.is_symlink) {
            total += e.size;
        }
    }
    return total;
}

std::expected<std::string, ConnectError> Sftp::download(const std::string& remote, bool is_dir,
                                                        const std::string& local_dir,
                                                        const ProgressFn& progress) const {
    std::uint64_t total = remote_size(remote, is_dir);
    std::string target = (fs::path(local_dir) / download_name(remote)).string();
    std::uint64_t done = 0;
    kelo_core::FileEntry item;
    item.path = remote;
    item.is_dir = is_dir;
    item.size = total;  // a file's own size
    RemoteWalk walk;
    if (auto copied = download_into(item, target, done, total, progress, walk); !copied)
        return std::unexpected(copied.error());
    return shown(target);
}

std::expected<void, ConnectError> Sftp::download_into(const kelo_core::FileEntry& item, const std::string& local,
                                                      std::uint64_t& done, std::uint64_t total,
                                                      const ProgressFn& progress, RemoteWalk& walk) const {
    const std::string& remote = item.path;
    if (item.is_dir) {
        auto step = walk.enter(session_, remote, item.name, item.is_symlink);
        // A link back to a folder being copied: its content is copied already.
        if (step == RemoteWalk::Step::Loop) return {};
        if (step == RemoteWalk::Step::TooDeep) return std::unexpected(too_deep(remote));
        std::error_code ec;
        fs::create_directories(local, ec);
        if (ec) return std::unexpected(files_err("no se pudo crear " + shown(local), ec));
        auto entries = list(remote);
        if (!entries) return std::unexpected(entries.error());
        for (const auto& e : *entries) {
            if (!plain_name(e.name))
                return std::unexpected(ConnectError::files("el servidor envió un nombre no válido: " + e.name));
            if (auto copied = download_into(e, (fs::path(local) / e.name).string(), done, total, progress, walk);
                !copied)
                return copied;
        }
        walk.leave();
        return {};
    }

    auto in = session_.open(remote, kOpenRead);
    if (!in) return std::unexpected(files_err("no se pudo abrir " + remote, in.error()));
    // A link's listed size is the link's own, not its target's.
    if (!item.is_symlink) in->expect_size(item.size);
    kelo_core::UniqueFd out(::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out) return std::unexpected(files_err("no se pudo crear " + shown(local), last_error()));
    std::vector<std::uint8_t> buffer(detail::kChunk);
    while (true) {
        auto n = in->read(buffer);
        if (!n) return std::unexpected(files_err("error leyendo del servidor", n.error()));
        if (*n == 0) break;
        if (!kelo_core::write_all(out.get(), buffer.data(), *n))
            return std::unexpected(files_err("error escribiendo en disco", last_error()));
        detail::count_chunk(done, total, *n, progress);
    }
    // Every write went straight to the system: there is nothing left to flush.
    return {};
}

}  // namespace kelo_ssh::sftp
