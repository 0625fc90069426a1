/*
 * Opens the file first and then judges the open descriptor, so the type check, the size check and
 * the reads concern the same file even if the path is replaced meanwhile. The bytes are gathered
 * in chunks and checked as UTF-8 only once all are in. Failed system calls report strerror text;
 * other refusals bring their own text.
 */
#include "commands/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kelo/core/text.hpp"
#include "kelo/core/unique_fd.hpp"

namespace kelo_desktop_lib {
namespace {

std::unexpected<TextFileError> failure(std::string text) { return std::unexpected(TextFileError{false, std::move(text)}); }

std::unexpected<TextFileError> system_error(int err) {
    // Only ENOENT counts as missing; a file that exists but may not be opened (EACCES) leaves the
    // flag false.
    return std::unexpected(TextFileError{err == ENOENT, std::strerror(err)});
}

}  // namespace

std::expected<std::string, TextFileError> read_text_file(const std::filesystem::path& path) {
    // c_str() ends at the first NUL for open(), so a longer name would silently open its shorter
    // prefix.
    if (path.native().find('\0') != std::string::npos) return failure("the path contains a NUL character");
    // Non-blocking, so that opening a FIFO does not wait for a writer; only
    // regular files are read past this point.
    kelo_core::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) return system_error(errno);
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return system_error(errno);
    if (S_ISDIR(st.st_mode)) return system_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return failure("not a regular file");
    const std::string too_large = "larger than " + std::to_string(max_text_file_bytes / (1024 * 1024)) + " MiB";
    // Exactly 16777216 bytes still pass; one more is refused before anything is read.
    if (static_cast<std::uint64_t>(st.st_size) > max_text_file_bytes) return failure(too_large);
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[8192];
    for (;;) {
        ssize_t n = ::read(file.get(), chunk, sizeof chunk);
        // A signal that interrupts the read before any data came is no failure; the same read is
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return system_error(errno);
        if (n == 0) break;
        // The file may grow while it is read.
        if (text.size() + static_cast<std::size_t>(n) > max_text_file_bytes) return failure(too_large);
        text.append(chunk, static_cast<std::size_t>(n));
    }
    if (!kelo_core::is_valid_utf8(text)) return failure("stream did not contain valid UTF-8");
    return text;
}

}  // namespace kelo_desktop_lib
