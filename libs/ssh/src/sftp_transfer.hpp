#pragma once
// What the two transfer directions share: the counter and the first
// failure of a transfer, the files of a tree going several at a time, and
// the parts a large file is cut into, taken on by more channels only while
// the link has more to give.

#include "kelo/core/text.hpp"
#include "kelo/ssh/sftp.hpp"

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace kelo_ssh::sftp::detail {

// One file is copied through a buffer of this size. The server's side keeps
// many requests in flight across chunks; progress counts the bytes written
// and confirmed.
inline constexpr std::size_t kChunk = 256 * 1024;

struct DirClose {
    void operator()(DIR* d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirClose>;

// The failure of the system call just made.
inline std::error_code last_error() { return {errno, std::generic_category()}; }

// A local path as messages show it.
inline std::string shown(const std::string& local) { return kelo_core::make_valid_utf8(local); }

using Copied = std::expected<void, ConnectError>;

// Why a part of a file that another part takes on from ends short: the file
// shrank while it was being copied.
inline constexpr const char* kShrunk = "el archivo se acortó durante la copia";

// One transfer, whichever threads copy its files: the bytes done, told to
// the caller in order, and the first failure, which stops every file still
// being copied and every file not yet started.
class Transfer {
public:
    // Files go over `channels` (the first one first), a few at a time for
    // each. `useful` tells how many channels the link, as measured so far,
    // keeps busy (1 before any measure).
    Transfer(std::vector<const Client*> channels, std::function<std::size_t()> useful, std::uint64_t total,
             const ProgressFn& progress);
    ~Transfer() { wait(); }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    const std::vector<const Client*>& channels() const { return channels_; }
    std::size_t useful_channels() const { return std::min(useful_(), channels_.size()); }

    // Adds copied bytes and tells the caller.
    void count(std::uint64_t n);
    // The first failure is the transfer's; later ones come from the stop.
    void fail(ConnectError why);
    bool stopped() const { return stopped_.load(); }
    // Set once the transfer stops: the files' waits give up on it.
    const std::atomic<bool>* stop_flag() const { return &stopped_; }

    // Copies one file of `size` bytes: `copy` runs on a worker, which gives
    // it the index of the channel it starts on. Waits while enough files
    // are waiting for a worker already, or while the files on their way
    // hold enough bytes: a large file goes alone.
    void file(std::uint64_t size, std::function<Copied(std::size_t channel)> copy);
    // Waits for every file; the first failure, if any.
    Copied wait();

private:
    void work(std::size_t channel);

    std::vector<const Client*> channels_;
    std::function<std::size_t()> useful_;
    std::size_t at_once_;
    std::uint64_t total_;
    const ProgressFn& progress_;
    std::atomic<bool> stopped_{false};

    std::mutex count_mu_;
    std::uint64_t done_ = 0;

    std::mutex mu_;  // the fields below
    std::condition_variable changed_;
    std::optional<ConnectError> failure_;
    struct Queued {
        std::uint64_t weight;
        std::function<Copied(std::size_t)> copy;
    };
    std::deque<Queued> queued_;
    std::size_t busy_ = 0;     // files being copied by workers
    std::uint64_t weight_ = 0;  // bytes of the files queued or being copied, each counted up to a bound
    bool finishing_ = false;
    std::vector<std::thread> workers_;
};

// Where the parts of a file of `size` bytes start, in order, when it goes
// over `channels` channels: one part on a near path or for a small file.
std::vector<std::uint64_t> parts_of(std::uint64_t size, std::size_t channels);

// Runs `part(i, lane)` for every part in order: lane 0 takes the parts one
// after another, and further lanes (each on a channel of its own, on a
// thread of its own) join in while parts are left and the measured link
// keeps more channels busy than there are lanes. The first failure of any is
// the transfer's; returns once every lane has ended.
void each_part(std::size_t parts, Transfer& transfer, const std::function<Copied(std::size_t part, std::size_t lane)>& part);

// Where the copy of a file in parts is whole up to: the parts from the
// first on, each up to where it reached (`reached[i]`, from `starts[i]` on),
// as long as every earlier one reached the next one's start. A copy that
// stopped is cut back to this, so that it never holds a hole.
std::uint64_t whole_prefix(const std::vector<std::uint64_t>& starts, const std::vector<std::uint64_t>& reached);

}  // namespace kelo_ssh::sftp::detail
