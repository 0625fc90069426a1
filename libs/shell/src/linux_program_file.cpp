/*
 * Finds the running program's path through the /proc/self/exe link, giving an empty string on
 * failure.
 */
#include <unistd.h>

#include <climits>

#include "program_file.hpp"

namespace kelo_shell::detail {

std::string program_file() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace kelo_shell::detail
