/*
 * Picks the per-user data folder for an application id from the environment, falling back to the
 * home folder; it only builds the path and creates nothing.
 */
#include <kelo/shell/data_dir.hpp>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kelo_shell {
namespace {

std::string home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // A user without an entry also gives 0, but with found null. pw_dir points into buf, so
    // returning it as a string copies it in time.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
        return found->pw_dir;
    return {};
}

}  // namespace

std::expected<std::filesystem::path, std::string> data_dir(std::string_view app_id) {
    // Relative values are invalid by the XDG rules and are ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return std::filesystem::path(xdg) / app_id;
    const std::string home = home_dir();
    if (home.empty()) return std::unexpected(std::string("unknown path"));
    return std::filesystem::path(home) / ".local" / "share" / app_id;
}

}  // namespace kelo_shell
