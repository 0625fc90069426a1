#pragma once
// An SFTP session with its own SSH connection: the remote pane's listings,
// folder and file operations, and transfers both ways with progress.
//
// Every method blocks until the server has answered (call it from a worker
// thread). Methods may be called from several threads at once: the client
// multiplexes their requests on the one channel. A transfer on a far path
// spreads over further channels of the same connection.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kelo/core/records.hpp"
#include "kelo/ssh/connect_error.hpp"
#include "kelo/ssh/connection.hpp"
#include "kelo/ssh/file_listing.hpp"
#include "kelo/ssh/sftp_client.hpp"

namespace kelo_ssh::sftp {

namespace detail {
class Channels;
class RemoteWalk;
class Transfer;
}

// Which way a transfer goes.
enum class Direction { upload, download };

// Told after every copied chunk: bytes done so far and bytes expected (never
// below done). Called from the threads that copy, one call at a time; it
// must not block long.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

// A "files" error: the context, ": " and the cause's own text.
ConnectError files_err(std::string_view context, const ClientError& cause);
ConnectError files_err(std::string_view context, const std::error_code& cause);

// One remote listing entry from its name and the attributes the server sent
// for it (those of a link itself, for a link).
kelo_core::FileEntry entry(std::string_view dir, std::string_view name, const Attributes& attrs);

// Bytes under a local path, following links; whatever cannot be read counts 0.
std::uint64_t local_size(const std::string& path);

class Sftp {
public:
    // Starts the SFTP client on `conn`, which it takes over; on failure the
    // connection is dropped (without a disconnect of its own). Transfers
    // spread over `channels` channels, or (0) as many as the measured path
    // needs.
    static std::expected<Sftp, ConnectError> open(Connection conn, const ClientTimes& times = {},
                                                  std::size_t channels = 0);
    ~Sftp();
    Sftp(Sftp&&) noexcept;
    Sftp& operator=(Sftp&&) noexcept;

    // The server's absolute path for ".".
    std::expected<std::string, ConnectError> home() const;

    // The folder's entries without "." and "..", sorted; links to folders
    // count as folders.
    std::expected<std::vector<kelo_core::FileEntry>, ConnectError> list(const std::string& dir) const;
    // One level only.
    std::expected<void, ConnectError> mkdir(const std::string& path) const;
    std::expected<void, ConnectError> rename(const std::string& from, const std::string& to) const;
    // A folder with everything below it, depth first; links inside are
    // removed as links. A folder deeper than any real tree fails.
    std::expected<void, ConnectError> remove(const std::string& path, bool is_dir) const;

    // Copies a local file or folder into `remote_dir`; the remote path of the copy.
    std::expected<std::string, ConnectError> upload(const std::string& local, const std::string& remote_dir,
                                                    const ProgressFn& progress) const;
    // Copies a remote file or folder into `local_dir`; the local path of the
    // copy as text.
    std::expected<std::string, ConnectError> download(const std::string& remote, bool is_dir,
                                                      const std::string& local_dir, const ProgressFn& progress) const;
    // The recursive walks of the two transfers: folders are made here and
    // now, files handed to the transfer, which copies several at a time and
    // counts them all. The download's item is a listing entry (its size,
    // unless it is a link, is what the file is expected to hold); a folder
    // already on the walk's path is skipped, one deeper than the walk allows
    // fails. A failure of the walk itself is returned; one of a file is the
    // transfer's.
    std::expected<void, ConnectError> upload_into(const std::string& local, const std::string& remote,
                                                  detail::Transfer& transfer) const;
    std::expected<void, ConnectError> download_into(const kelo_core::FileEntry& item, const std::string& local,
                                                    detail::Transfer& transfer, detail::RemoteWalk& walk) const;
    // The channels a transfer that way spreads over (the path is measured,
    // and channels opened, the first time).
    std::size_t channels(Direction way) const;
    // Bytes under a remote path; whatever cannot be read counts 0, and so do
    // links that are not folders and folders the walk does not enter.
    std::uint64_t remote_size(const std::string& path, bool is_dir) const;

    // Ends the client session (every call still running on it fails at once)
    // and disconnects; calls made after it fail. Any thread, any number of
    // times.
    void end() const;
    // True once `end` has run.
    bool ended() const { return ended_->load(); }
    // Ends the client session, then disconnects.
    void close() &&;

private:
    Sftp(std::unique_ptr<detail::Channels> channels, Connection conn);

    const Client& session() const;
    // A new transfer over the channels that way.
    std::unique_ptr<detail::Transfer> transfer(Direction way, std::uint64_t total, const ProgressFn& progress) const;

    std::uint64_t size_below(const std::string& path, detail::RemoteWalk& walk) const;
    std::expected<void, ConnectError> remove_below(const std::string& path, bool is_dir, std::size_t depth) const;

    std::unique_ptr<detail::Channels> channels_;
    Connection conn_;
    std::unique_ptr<std::atomic<bool>> ended_ = std::make_unique<std::atomic<bool>>(false);
};

}  // namespace kelo_ssh::sftp
