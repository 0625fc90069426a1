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
#include <vector>

namespace kelo_ssh::sftp {

namespace {

using detail::last_error;
using detail::shown;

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

ssize_t read_some(int fd, std::uint8_t* buf, std::size_t len) {
    ssize_t n;
    do {
        n = ::read(fd, buf, len);
    } while (n < 0 && errno == EINTR);
    return n;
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
    std::uint64_t done = 0;
    if (auto copied = upload_into(local, target, done, total, progress); !copied) return std::unexpected(copied.error());
    return target;
}

std::expected<void, ConnectError> Sftp::upload_into(const std::string& local, const std::string& remote,
                                                    std::uint64_t& done, std::uint64_t total,
                                                    const ProgressFn& progress) const {
    struct stat st {};
    if (::stat(local.c_str(), &st) != 0) return std::unexpected(files_err("no se pudo leer " + shown(local), last_error()));

    if (S_ISDIR(st.st_mode)) {
        // Whatever already stands at the remote path is used as it is.
        if (!session_.stat(remote)) {
            if (auto made = mkdir(remote); !made) return made;
        }
        detail::DirPtr dir(::opendir(local.c_str()));
        if (!dir) return std::unexpected(files_err("no se pudo leer la carpeta", last_error()));
        while (true) {
            errno = 0;
            dirent* d = ::readdir(dir.get());
            if (!d) {
                if (errno != 0) return std::unexpected(files_err("no se pudo leer la carpeta", last_error()));
                return {};
            }
            if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
            std::string child_remote = join_remote(remote, kelo_core::make_valid_utf8(d->d_name));
            if (auto copied = upload_into(join_remote(local, d->d_name), child_remote, done, total, progress); !copied)
                return copied;
        }
    }

    kelo_core::UniqueFd in(::open(local.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return std::unexpected(files_err("no se pudo abrir " + shown(local), last_error()));
    auto out = session_.open(remote, kOpenWrite | kOpenCreate | kOpenTruncate);
    if (!out) return std::unexpected(files_err("no se pudo crear " + remote, out.error()));
    std::vector<std::uint8_t> buffer(detail::kChunk);
    while (true) {
        ssize_t n = read_some(in.get(), buffer.data(), buffer.size());
        if (n < 0) return std::unexpected(files_err("error leyendo del disco", last_error()));
        if (n == 0) break;
        auto confirmed = out->write(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
        if (!confirmed) return std::unexpected(files_err("error escribiendo en el servidor", confirmed.error()));
        if (*confirmed > 0) detail::count_chunk(done, total, *confirmed, progress);
    }
    // The close goes right behind the last writes; a refusal among those is
    // still a failed write.
    auto finished = out->finish([&](std::uint64_t n) { detail::count_chunk(done, total, n, progress); });
    if (!finished.written)
        return std::unexpected(files_err("error escribiendo en el servidor", finished.written.error()));
    if (!finished.closed)
        return std::unexpected(files_err("error cerrando el archivo remoto", finished.closed.error()));
    return {};
}

}  // namespace kelo_ssh::sftp
