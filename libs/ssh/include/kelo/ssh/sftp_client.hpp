#pragma once
// Our SFTP version 3 client. It runs on the connection's I/O thread over a
// session channel with the "sftp" subsystem; callers on other threads send
// requests through it and block until their replies arrive. Requests carry
// ids and replies are matched by id, so calls from several threads overlap
// on the one channel.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelo_ssh::sftp {

namespace detail {
class ClientCore;
}

// What went wrong, as the user reads it: the server's own status text, or
// the client's when the channel or the connection failed.
struct ClientError {
    std::string text;
    bool operator==(const ClientError&) const = default;
};

template <class T>
using ClientResult = std::expected<T, ClientError>;

// File attributes as the server sends them; each field only when the server
// sent it.
struct Attributes {
    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> uid;
    std::optional<std::uint32_t> gid;
    std::optional<std::uint32_t> permissions;  // the whole Unix mode, type bits included
    std::optional<std::uint32_t> atime;
    std::optional<std::uint32_t> mtime;
    bool operator==(const Attributes&) const = default;
};

// One name of a directory read, as the server sent it.
struct NameEntry {
    std::string name;
    Attributes attrs;
    bool operator==(const NameEntry&) const = default;
};

// Open flags of SFTP version 3.
inline constexpr std::uint32_t kOpenRead = 0x01;
inline constexpr std::uint32_t kOpenWrite = 0x02;
inline constexpr std::uint32_t kOpenCreate = 0x08;
inline constexpr std::uint32_t kOpenTruncate = 0x10;

// An open remote file. Reads and writes go on from where the last one ended.
// Dropping it closes the server's handle without waiting for the answer.
class RemoteFile {
public:
    RemoteFile(std::shared_ptr<detail::ClientCore> core, std::string handle);
    ~RemoteFile();
    RemoteFile(RemoteFile&& other) noexcept;
    RemoteFile& operator=(RemoteFile&&) = delete;
    RemoteFile(const RemoteFile&) = delete;
    RemoteFile& operator=(const RemoteFile&) = delete;

    // Fills `buffer` from the file as far as it goes, with several read
    // requests in flight; fewer bytes when the file ends (or the server
    // answers short), 0 at its end.
    ClientResult<std::size_t> read(std::span<std::uint8_t> buffer);
    // Writes all of `bytes`, with several write requests in flight; returns
    // once the server has confirmed every one.
    ClientResult<void> write(std::span<const std::uint8_t> bytes);
    // Closes the handle and waits for the server's answer.
    ClientResult<void> close();

private:
    std::shared_ptr<detail::ClientCore> core_;
    std::string handle_;
    std::uint64_t offset_ = 0;
    bool open_ = true;
};

// The client session. The last handle going ends it (its channel closes).
class Client {
public:
    explicit Client(std::shared_ptr<detail::ClientCore> core);
    ~Client();
    Client(Client&& other) noexcept = default;
    Client& operator=(Client&& other) noexcept;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The absolute form of `path` (the first name of the server's answer).
    ClientResult<std::string> realpath(std::string_view path) const;
    // Attributes of `path`; the server follows links.
    ClientResult<Attributes> stat(std::string_view path) const;
    // Every name of the directory in the server's order, "." and ".." included.
    ClientResult<std::vector<NameEntry>> read_dir(std::string_view path) const;
    ClientResult<void> mkdir(std::string_view path) const;
    ClientResult<void> rename(std::string_view from, std::string_view to) const;
    ClientResult<void> remove(std::string_view path) const;
    ClientResult<void> rmdir(std::string_view path) const;
    ClientResult<RemoteFile> open(std::string_view path, std::uint32_t flags) const;

    // Ends the session and waits until its channel is closed. Calls still
    // waiting fail; later calls fail at once.
    void close();

private:
    std::shared_ptr<detail::ClientCore> core_;
};

}  // namespace kelo_ssh::sftp
