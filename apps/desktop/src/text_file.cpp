#include "text_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "kelo/core/text.hpp"

namespace kelo_desktop_lib {
namespace {

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::unexpected<std::string> system_error() { return std::unexpected(std::string(std::strerror(errno))); }

}  // namespace

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
    if (!file) return system_error();
    std::string text;
    char chunk[8192];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get())) text.append(chunk, n);
    // Reading a folder, for one, fails only here.
    if (std::ferror(file.get())) return system_error();
    if (!kelo_core::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return text;
}

}  // namespace kelo_desktop_lib
