#pragma once
// A new program file written beside the one it will replace: in the same
// directory, so the replacement is one atomic rename and the running program
// (or anyone reading the old file) never sees a half-written file.
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include <kelo/core/unique_fd.hpp>

namespace kelo_shell::detail {

class StagedProgram {
public:
    // Creates ".<program name>.update-XXXXXX" in the program's directory.
    static std::expected<StagedProgram, std::string> create_beside(const std::filesystem::path& program);

    StagedProgram(StagedProgram&& other) noexcept;
    StagedProgram& operator=(StagedProgram&& other) noexcept;
    // Removes the file unless it has replaced the program.
    ~StagedProgram();

    int fd() const { return fd_.get(); }
    const std::filesystem::path& path() const { return path_; }

    std::expected<void, std::string> append(std::span<const char> bytes);
    // Gives the file the program's permission bits, flushes it to disk and
    // renames it over `program`.
    std::expected<void, std::string> replace(const std::filesystem::path& program);

private:
    StagedProgram(kelo_core::UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
    void remove();

    kelo_core::UniqueFd fd_;
    std::filesystem::path path_;   // empty once renamed over the program
};

}  // namespace kelo_shell::detail
