#pragma once
// What the two transfer directions share.

#include "kelo/core/text.hpp"
#include "kelo/ssh/sftp.hpp"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <system_error>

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

// Adds copied bytes to the counter and tells the caller.
inline void count_chunk(std::uint64_t& done, std::uint64_t total, std::uint64_t n, const ProgressFn& progress) {
    done += n;
    if (progress) progress(done, std::max(total, done));
}

}  // namespace kelo_ssh::sftp::detail
