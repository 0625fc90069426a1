/*
 * Finds the home directory from the environment or the passwd database and puts it in place of a
 * leading "~/". Each call looks it up afresh, so a change of HOME takes effect at once.
 */
#include "kelo/import/home.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kelo_import {
namespace {

std::optional<std::filesystem::path> passwd_home() {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no size to suggest; from either start the loop below doubles
    // the buffer until the entry fits.
    std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    int rc;
    while ((rc = getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found)) == ERANGE) buf.resize(buf.size() * 2);
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
    // pw_dir points into buf, so the path has to copy the text before buf goes.
    return std::filesystem::path(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return std::filesystem::path(home);
    return passwd_home();
}

std::filesystem::path expand_home(std::string_view path) {
    if (!path.starts_with("~/")) return std::filesystem::path(path);
    auto home = home_dir();
    if (!home) return std::filesystem::path(path);
    // "~//x" stays inside the home directory, as a shell reads it; joining an
    // absolute rest would replace the home directory instead.
    std::string_view rest = path.substr(2);
    while (rest.starts_with('/')) rest.remove_prefix(1);
    return *home / rest;
}

}  // namespace kelo_import
