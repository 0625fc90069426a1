// Local to remote: a file, or a folder with everything below it (links
// followed), into a remote folder.

#include "kelo/core/text.hpp"
#include "kelo/core/unique_fd.hpp"
#include "sftp_transfer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace kelo_ssh::sftp {

namespace {

using detail::Copied;
using detail::kShrunk;
using detail::last_error;
using detail::shown;
using detail::Transfer;

// The last component of a local path, where trailing slashes and a final "."
// do not count; "subida" when there is none (the root, "..", or nothing).
std::string upload_name(const std::string& local) {
    std::string last;
    std::size_t at = 0;
    while (at <= local.size()) {
        std::size_t end = std::min(local.find('/', at), local.size());
        std::string part = local.substr(at, end - at);
        if (!part.empty() && part != ".") last = part;
        at = end + 1;
    }
    if (last.empty() || last == "..") return "subida";
    return kelo_core::make_valid_utf8(last);
}

ssize_t read_at(int fd, std::uint8_t* buf, std::size_t len, std::uint64_t at) {
    ssize_t n;
    do {
        n = ::pread(fd, buf, len, static_cast<off_t>(at));
    } while (n < 0 && errno == EINTR);
    return n;
}

// Writes the local file's bytes from `from` on through `out`, up to `to` or,
// for the file's last part, to its end; then closes the remote file.
// `reached` follows the end of the bytes the server has confirmed.
Copied upload_part(int in, RemoteFile out, std::uint64_t from, std::optional<std::uint64_t> to, Transfer& transfer,
                   std::uint64_t& reached) {
    out.seek(from);
    out.stop_on(transfer.stop_flag());
    reached = from;
    auto confirmed_now = [&](std::uint64_t n) {
        reached += n;
        transfer.count(n);
    };
    std::vector<std::uint8_t> buffer(detail::kChunk);
    for (std::uint64_t at = from; !to || at < *to;) {
        if (transfer.stopped()) return {};
        std::size_t want = buffer.size();
        if (to) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *to - at));
        ssize_t n = read_at(in, buffer.data(), want, at);
        if (n < 0) return std::unexpected(files_err("error leyendo del disco", last_error()));
        if (n == 0) {
            // A part that stops short would leave a hole in the remote file.
            if (to) return std::unexpected(ConnectError::files("error leyendo del disco: " + std::string(kShrunk)));
            break;
        }
        at += static_cast<std::uint64_t>(n);
        auto confirmed = out.write(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
        if (!confirmed) return std::unexpected(files_err("error escribiendo en el servidor", confirmed.error()));
        if (*confirmed > 0) confirmed_now(*confirmed);
    }
    // The close goes right behind the last writes; a refusal among those is
    // still a failed write.
    auto finished = out.finish(confirmed_now);
    if (!finished.written)
        return std::unexpected(files_err("error escribiendo en el servidor", finished.written.error()));
    if (!finished.closed)
        return std::unexpected(files_err("error cerrando el archivo remoto", finished.closed.error()));
    return {};
}

// One local file to `remote`, opened first on the channel `first` of the
// transfer; a large file goes in parts over every channel, each part
// through a handle of its own. A file in parts that stops is cut back to
// what the server confirmed without a gap, while the session lasts.
Copied upload_file(const std::string& local, const std::string& remote, std::size_t first, Transfer& transfer) {
    kelo_core::UniqueFd in(::open(local.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return std::unexpected(files_err("no se pudo abrir " + shown(local), last_error()));
    const auto& channels = transfer.channels();
    auto out = channels[first]->open(remote, kOpenWrite | kOpenCreate | kOpenTruncate);
    if (!out) return std::unexpected(files_err("no se pudo crear " + remote, out.error()));
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return std::unexpected(files_err("error leyendo del disco", last_error()));
    auto starts = detail::parts_of(static_cast<std::uint64_t>(st.st_size), channels.size());
    std::vector<std::uint64_t> reached(starts);
    detail::each_part(starts.size(), transfer, [&](std::size_t i, std::size_t lane) -> Copied {
        std::optional<std::uint64_t> to;
        if (i + 1 < starts.size()) to = starts[i + 1];
        if (i == 0) return upload_part(in.get(), std::move(*out), starts[i], to, transfer, reached[i]);
        // Opened once the first handle has made the file empty.
        auto part = channels[(first + lane) % channels.size()]->open(remote, kOpenWrite);
        if (!part) return std::unexpected(files_err("no se pudo crear " + remote, part.error()));
        return upload_part(in.get(), std::move(*part), starts[i], to, transfer, reached[i]);
    });
    if (transfer.stopped() && starts.size() > 1 && !channels[first]->ended())
        (void)channels[first]->set_size(remote, detail::whole_prefix(starts, reached));
    return {};
}

}  // namespace

std::uint64_t local_size(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
    detail::DirPtr dir(::opendir(path.c_str()));
    if (!dir) return 0;
    std::uint64_t total = 0;
    while (dirent* d = ::readdir(dir.get())) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        total += local_size(join_remote(path, d->d_name));
    }
    return total;
}

std::expected<std::string, ConnectError> Sftp::upload(const std::string& local, const std::string& remote_dir,
                                                       const ProgressFn& progress) const {
    std::uint64_t total = local_size(local);
    std::string target = join_remote(remote_dir, upload_name(local));
    auto transfer = this->transfer(Direction::upload, total, progress);
    if (auto walked = upload_into(local, target, *transfer); !walked) transfer->fail(walked.error());
    if (auto copied = transfer->wait(); !copied) return std::unexpected(copied.error());
    return target;
}

std::expected<void, ConnectError> Sftp::upload_into(const std::string& local, const std::string& remote,
                                                    detail::Transfer& transfer) const {
    struct stat st {};
    if (::stat(local.c_str(), &st) != 0) return std::unexpected(files_err("no se pudo leer " + shown(local), last_error()));
    if (!S_ISDIR(st.st_mode)) {
        transfer.file(static_cast<std::uint64_t>(st.st_size), [&transfer, local, remote](std::size_t first) {
            return upload_file(local, remote, first, transfer);
        });
        return {};
    }
    // Whatever already stands at the remote path is used as it is.
    if (!session().stat(remote)) {
        if (auto made = mkdir(remote); !made) return made;
    }
    detail::DirPtr dir(::opendir(local.c_str()));
    if (!dir) return std::unexpected(files_err("no se pudo leer la carpeta", last_error()));
    while (!transfer.stopped()) {
        errno = 0;
        dirent* d = ::readdir(dir.get());
        if (!d) {
            if (errno != 0) return std::unexpected(files_err("no se pudo leer la carpeta", last_error()));
            return {};
        }
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        std::string child_remote = join_remote(remote, kelo_core::make_valid_utf8(d->d_name));
        if (auto walked = upload_into(join_remote(local, d->d_name), child_remote, transfer); !walked) return walked;
    }
    return {};
}

}  // namespace kelo_ssh::sftp
