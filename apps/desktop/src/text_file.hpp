#pragma once
// Reading a whole local file as UTF-8 text, for key files named by path.

#include <expected>
#include <filesystem>
#include <string>

namespace kelo_desktop_lib {

// The file's text; the failure is the operating system's error text, or a
// note that the content is not UTF-8.
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);

}  // namespace kelo_desktop_lib
