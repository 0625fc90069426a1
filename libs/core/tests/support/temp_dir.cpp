/*
 * Makes a uniquely named folder under /tmp on construction and deletes the whole tree on
 * destruction. The destructor first walks the tree to restore the owner's rights, which the
 * deletion needs, and reports no failure.
 */
#include "kelo/test/temp_dir.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace kelo_test {
namespace {

namespace fs = std::filesystem;

// Folders only, never through a link: a link may point outside the folder.
void give_owner_all_rights(const fs::path& dir) {
    std::error_code ec;
    // Comes before the listing: a folder without read permission could not be opened, so locked
    // folders below it would stay locked.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->symlink_status(type_ec).type() == fs::file_type::directory) give_owner_all_rights(it->path());
    }
}

}  // namespace

TempDir::TempDir(std::string_view prefix) {
    std::string pattern = "/tmp/" + std::string(prefix) + ".XXXXXX";
    // Replaces the X's in pattern in place and makes the folder with mode 0700, hence the chmod
    // below.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a folder like " + pattern + ": " + std::strerror(errno));
    path_ = pattern;
    if (::chmod(pattern.c_str(), 0755) != 0)
        throw std::runtime_error("cannot open " + pattern + " to other users: " + std::strerror(errno));
}

TempDir::~TempDir() {
    give_owner_all_rights(path_);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

}  // namespace kelo_test
