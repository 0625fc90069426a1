#pragma once
// Our SFTP version 3 client. It runs on the connection's I/O thread over a
// session channel with the "sftp" subsystem; callers on other threads send
// requests through it and block until their replies arrive. Requests carry
// ids and replies are matched by id, so calls from several threads overlap
// on the one channel.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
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
class Flight;
}

// What went wrong, as the user reads it: the server's own status text, or
// the client's when the channel or the connection failed.
struct ClientError {
    std::string text;
    bool operator==(const ClientError&) const = default;
};

template <class T>
using ClientResult = std::expected<T, ClientError>;

namespace detail {
// A reply packet (type byte first), or why none will come.
using Answer = std::expected<std::vector<std::uint8_t>, ClientError>;
}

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

// How long the client waits for the server.
struct ClientTimes {
    // For the answer to the initialisation (and to the limits request).
    std::chrono::milliseconds start{20'000};
    // For the reply to any request while the connection lives.
    std::chrono::milliseconds reply{60'000};
};

// Open flags of SFTP version 3.
inline constexpr std::uint32_t kOpenRead = 0x01;
inline constexpr std::uint32_t kOpenWrite = 0x02;
inline constexpr std::uint32_t kOpenCreate = 0x08;
inline constexpr std::uint32_t kOpenTruncate = 0x10;

// An open remote file. Reads and writes go on from where the last one ended,
// with many requests in flight across calls (as many as the connection's
// flight allows), each as large as the server takes. Dropping it closes the
// server's handle without waiting for the answer; its requests not yet sent
// are dropped, and replies still on their way are dropped.
class RemoteFile {
public:
    RemoteFile(std::shared_ptr<detail::ClientCore> core, std::string handle);
    ~RemoteFile();
    RemoteFile(RemoteFile&& other) noexcept = default;
    RemoteFile& operator=(RemoteFile&&) = delete;
    RemoteFile(const RemoteFile&) = delete;
    RemoteFile& operator=(const RemoteFile&) = delete;

    // Reading: the file is expected to hold `size` bytes. Requests then stop
    // at that size (the last asks for one byte more, so that the end shows
    // without a further round trip); a file that turns out longer is read on
    // to its real end.
    void expect_size(std::uint64_t size) { expected_end_ = size; }
    // Before the first read or write: where they start instead of the
    // file's start.
    void seek(std::uint64_t offset) { next_offset_ = offset; }
    // Reading: the reads end at `offset` (a part of the file that another
    // reader takes on from there); fewer bytes only when the file ends sooner.
    void end_at(std::uint64_t offset) { range_end_ = offset; }
    // Reads and writes that wait for room in the connection's flight give
    // up once `stop` is set (it must outlive the file).
    void stop_on(const std::atomic<bool>* stop) { stop_ = stop; }
    // Fills `buffer` from the file as far as it goes; fewer bytes only at the
    // file's end, 0 once it is reached.
    ClientResult<std::size_t> read(std::span<std::uint8_t> buffer);

    // Writing: sends `bytes` on, leaving their writes in flight; answers the
    // bytes the server has confirmed meanwhile (of this or earlier calls). A
    // refused write is answered by this call or a later one, or by flush.
    ClientResult<std::uint64_t> write(std::span<const std::uint8_t> bytes);
    // Sends what is left and the close of the handle right behind it, then
    // waits for every answer, telling `confirmed` of each write's bytes as it
    // is confirmed: the first refused write, or the close's own answer.
    struct Finished {
        ClientResult<void> written;
        ClientResult<void> closed;
    };
    Finished finish(const std::function<void(std::uint64_t)>& confirmed);

private:
    struct Pending {
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
        std::future<detail::Answer> answer;
    };

    void send_reads();
    ClientResult<void> take_read();
    ClientResult<void> send_write(std::span<const std::uint8_t> bytes);
    ClientResult<std::uint64_t> confirm(bool all, const std::function<void(std::uint64_t)>& each = {});

    std::shared_ptr<detail::ClientCore> core_;
    std::string handle_;
    std::deque<Pending> pending_;       // in the order of their offsets
    std::uint64_t next_offset_ = 0;     // where the next request starts
    std::optional<std::uint64_t> expected_end_;
    std::optional<std::uint64_t> range_end_;
    bool at_end_ = false;
    std::vector<std::uint8_t> carried_;  // read: data received, not yet handed out
    std::size_t carried_at_ = 0;
    std::vector<std::uint8_t> staged_;   // write: bytes not yet sent
    bool open_ = true;
    // Set when the file is dropped: its requests not yet sent never go.
    std::shared_ptr<std::atomic<bool>> abandoned_ = std::make_shared<std::atomic<bool>>(false);
    const std::atomic<bool>* stop_ = nullptr;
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
    // Sets a file's size: cuts it short, or makes it longer with zeros.
    ClientResult<void> set_size(std::string_view path, std::uint64_t size) const;
    // Whether the session has ended (its channel closed, or it failed).
    bool ended() const;
    // Data requests take their share from `flight` from now on; set before
    // the client is used by more than one thread.
    void use_flight(std::shared_ptr<detail::Flight> flight);
    // The window the server granted the channel when it opened: how many of
    // our bytes may be on their way to it at once.
    std::uint32_t send_window() const;

    // Ends the session and waits until its channel is closed. Calls still
    // waiting fail; later calls fail at once.
    void close() const;

private:
    std::shared_ptr<detail::ClientCore> core_;
};

}  // namespace kelo_ssh::sftp
