#pragma once
// A fresh folder for one test or one test program, removed with everything
// in it when it goes.

#include <filesystem>
#include <string>
#include <string_view>

namespace kelo_test {

class TempDir {
public:
    // "/tmp/<prefix>.XXXXXX", mode 0755: other local users may enter and list
    // it, since sshd reads authorized_keys and the SFTP server serves files as
    // the signing-in user. /tmp rather than $TMPDIR, which may be a folder
    // they cannot enter. Throws std::runtime_error when it cannot be made.
    explicit TempDir(std::string_view prefix = "kelo-test");
    // Gives the owner back every right on each folder inside first, so a test
    // that made one unwritable or unreadable still leaves nothing behind.
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    // The same path as text, for command lines and configuration files.
    std::string file(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace kelo_test
