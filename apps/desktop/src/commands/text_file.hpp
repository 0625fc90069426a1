#pragma once
// Reading a whole local file as UTF-8 text, for key files named by path and
// the client configuration.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace kelo_desktop_lib {

// Far above any private key or client configuration.
inline constexpr std::size_t max_text_file_bytes = 16 * 1024 * 1024;

struct TextFileError {
    bool missing = false;  // there is no such file
    std::string text;      // the operating system's error text, or what is wrong with the file
};

// The file's text. Only a regular file of at most max_text_file_bytes is
// read; anything else (a FIFO, a device, a folder) fails at once without
// waiting on it.
std::expected<std::string, TextFileError> read_text_file(const std::filesystem::path& path);

}  // namespace kelo_desktop_lib
