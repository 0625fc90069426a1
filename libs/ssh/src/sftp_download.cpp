// Remote to local: a file, or a folder with everything below it (links to
// folders followed), into a local folder.

#include "kelo/core/unique_fd.hpp"
#include "sftp_transfer.hpp"
#include "sftp_walk.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <vector>

namespace kelo_ssh::sftp {

namespace {

namespace fs = std::filesystem;

using detail::Copied;
using detail::kShrunk;
using detail::last_error;
using detail::plain_name;
using detail::RemoteWalk;
using detail::shown;
using detail::Transfer;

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

bool write_at(int fd, const std::uint8_t* data, std::size_t len, std::uint64_t at) {
    while (len > 0) {
        ssize_t n = ::pwrite(fd, data, len, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        data += n;
        len -= static_cast<std::size_t>(n);
        at += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Reads the remote file through `in` from `from` on, up to `to` or, for the
// file's last part, to its end, into the local file at the same places.
// `at` follows the end of what is written.
Copied download_part(RemoteFile in, int out, std::uint64_t from, std::optional<std::uint64_t> to,
                     Transfer& transfer, std::uint64_t& at) {
    in.seek(from);
    in.stop_on(transfer.stop_flag());
    if (to) in.end_at(*to);
    std::vector<std::uint8_t> buffer(detail::kChunk);
    at = from;
    while (!transfer.stopped()) {
        auto n = in.read(buffer);
        if (!n) return std::unexpected(files_err("error leyendo del servidor", n.error()));
        if (*n == 0) break;
        if (!write_at(out, buffer.data(), *n, at))
            return std::unexpected(files_err("error escribiendo en disco", last_error()));
        at += *n;
        transfer.count(*n);
    }
    // A part that stops short would leave a hole in the local file.
    if (to && at < *to && !transfer.stopped())
        return std::unexpected(ConnectError::files("error leyendo del servidor: " + std::string(kShrunk)));
    return {};
}

// One remote file to `local`, opened first on the channel `first` of the
// transfer; a large file of known size goes in parts over every channel,
// each part through a handle of its own. Every write goes straight to the
// system: there is nothing left to flush. A file in parts that stops is cut
// back to what arrived without a gap.
Copied download_file(const kelo_core::FileEntry& item, const std::string& local, std::size_t first,
                     Transfer& transfer) {
    const std::string& remote = item.path;
    const auto& channels = transfer.channels();
    auto in = channels[first]->open(remote, kOpenRead);
    if (!in) return std::unexpected(files_err("no se pudo abrir " + remote, in.error()));
    kelo_core::UniqueFd out(::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out) return std::unexpected(files_err("no se pudo crear " + shown(local), last_error()));
    // A link's listed size is the link's own, not its target's.
    std::uint64_t at = 0;
    if (item.is_symlink) return download_part(std::move(*in), out.get(), 0, std::nullopt, transfer, at);
    auto starts = detail::parts_of(item.size, channels.size());
    std::vector<std::uint64_t> reached(starts);
    detail::each_part(starts.size(), transfer, [&](std::size_t i, std::size_t lane) -> Copied {
        bool last = i + 1 == starts.size();
        std::optional<RemoteFile> part;
        if (i == 0) {
            part.emplace(std::move(*in));
        } else {
            auto opened = channels[(first + lane) % channels.size()]->open(remote, kOpenRead);
            if (!opened) return std::unexpected(files_err("no se pudo abrir " + remote, opened.error()));
            part.emplace(std::move(*opened));
        }
        if (last) part->expect_size(item.size);
        return download_part(std::move(*part), out.get(), starts[i], last ? std::nullopt : std::optional(starts[i + 1]),
                             transfer, reached[i]);
    });
    if (transfer.stopped() && starts.size() > 1 && ::ftruncate(out.get(), static_cast<off_t>(detail::whole_prefix(starts, reached))) != 0)
        return std::unexpected(files_err("error escribiendo en disco", last_error()));
    return {};
}

}  // namespace

std::uint64_t Sftp::remote_size(const std::string& path, bool is_dir) const {
    if (!is_dir) {
        auto attrs = session().stat(path);
        return attrs ? attrs->size.value_or(0) : 0;
    }
    RemoteWalk walk;
    if (walk.enter(session(), path, {}, false) != RemoteWalk::Step::Enter) return 0;
    return size_below(path, walk);
}

std::uint64_t Sftp::size_below(const std::string& path, RemoteWalk& walk) const {
    auto entries = list(path);
    if (!entries) return 0;
    std::uint64_t total = 0;
    for (const auto& e : *entries) {
        if (e.is_dir) {
            if (walk.enter(session(), e.path, e.name, e.is_symlink) != RemoteWalk::Step::Enter) continue;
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
    kelo_core::FileEntry item;
    item.path = remote;
    item.is_dir = is_dir;
    item.size = total;  // a file's own size
    auto transfer = this->transfer(Direction::download, total, progress);
    RemoteWalk walk;
    if (auto walked = download_into(item, target, *transfer, walk); !walked) transfer->fail(walked.error());
    if (auto copied = transfer->wait(); !copied) return std::unexpected(copied.error());
    return shown(target);
}

std::expected<void, ConnectError> Sftp::download_into(const kelo_core::FileEntry& item, const std::string& local,
                                                      Transfer& transfer, RemoteWalk& walk) const {
    const std::string& remote = item.path;
    if (!item.is_dir) {
        transfer.file(item.size, [&transfer, item, local](std::size_t first) {
            return download_file(item, local, first, transfer);
        });
        return {};
    }
    auto step = walk.enter(session(), remote, item.name, item.is_symlink);
    // A link back to a folder being copied: its content is copied already.
    if (step == RemoteWalk::Step::Loop) return {};
    if (step == RemoteWalk::Step::TooDeep) return std::unexpected(too_deep(remote));
    std::error_code ec;
    fs::create_directories(local, ec);
    if (ec) return std::unexpected(files_err("no se pudo crear " + shown(local), ec));
    auto entries = list(remote);
    if (!entries) return std::unexpected(entries.error());
    for (const auto& e : *entries) {
        if (transfer.stopped()) return {};
        if (!plain_name(e.name))
            return std::unexpected(ConnectError::files("el servidor envió un nombre no válido: " + e.name));
        if (auto walked = download_into(e, (fs::path(local) / e.name).string(), transfer, walk); !walked)
            return walked;
    }
    walk.leave();
    return {};
}

}  // namespace kelo_ssh::sftp
